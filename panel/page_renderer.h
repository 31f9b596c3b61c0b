// Renders the pages of one repaired copy at a time with Qt's PDF module, on
// a thread of its own so that a large copy never holds up the window.
#pragma once

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>
#include <filesystem>
#include <memory>

class QPdfDocument;

namespace nelvo {

class CopyFileDevice;

// What came of opening a copy.
enum class CopyOpened {
    ready,
    needs_password,
    wrong_password,
    unreadable,  // Qt's PDF module could not read it (no verdict on the copy)
    missing,     // no file at the copy's path any more
};

// Lives on the render thread: every call reaches it queued, one at a time,
// and it answers each with one signal that carries the request's tag, so
// that the window can drop the answers to requests it no longer needs (a
// request, once sent, cannot be called back).
//
// It keeps its own QPdfDocument: the module guards its library with one
// lock for all documents, but a QPdfDocument is an object of the thread that
// uses it, and loading a large copy must not happen on the window's thread.
class PageRenderer : public QObject {
    Q_OBJECT

public:
    PageRenderer();
    ~PageRenderer() override;

    // Closes what is open and opens `copy`, with `password` when not empty.
    void open(quint64 tag, const std::filesystem::path& copy, const QString& password);
    // Renders `page` (from 0) as large as fits into `box` (device pixels).
    void render(quint64 tag, int page, QSize box);
    // Lets go of the open copy and its file.
    void close();

signals:
    void opened(quint64 tag, nelvo::CopyOpened state, int page_count);
    // A null image when the page could not be rendered.
    void rendered(quint64 tag, int page, QImage image);

private:
    std::unique_ptr<QPdfDocument> document;
    std::unique_ptr<CopyFileDevice> file;
};

// The render thread and its renderer, ended and freed together.
class RenderThread {
public:
    RenderThread();
    // Waits for the page being rendered, if any: one page at most.
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    PageRenderer* renderer() const { return page_renderer; }

private:
    QThread thread;
    PageRenderer* page_renderer;
};

}  // namespace nelvo

Q_DECLARE_METATYPE(nelvo::CopyOpened)
