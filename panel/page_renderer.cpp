/*
 * Feeds a PDF file to Qt's PDF module and sends its pages back as images. open puts a
 * CopyFileDevice on the file and a QPdfDocument on that device; render then draws from the
 * document until close or the next open. Both answer with one signal on every path, failures
 * included. RenderThread owns the thread and ends the renderer's life on it.
 */
#include "page_renderer.h"

#include <QIODevice>
#include <QMetaType>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <algorithm>
#include <fstream>
#include <system_error>

namespace nelvo {

namespace fs = std::filesystem;

// A copy read through the platform's own path: Qt's file names cannot hold
// every name that a Linux file system allows. Read on demand, since the
// module reads only what the pages shown need.
class CopyFileDevice : public QIODevice {
public:
    explicit CopyFileDevice(const fs::path& path) : stream(path, std::ios::binary) {
        std::error_code error;
        const std::uintmax_t length = fs::file_size(path, error);
        if (stream && !error) {
            file_size = static_cast<qint64>(length);
            // Reached only when the stream opened and the length is known; otherwise the device
            // stays closed, which PageRenderer::open detects with isOpen and reports as
            // unreadable.
            QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_size; }

protected:
    qint64 readData(char* data, qint64 max_size) override {
        // A read that ran into the end leaves the stream's fail state set, and the next seekg
        // would then fail. A short read is no error: at position 900 of 1000 bytes, a request for
        // 512 returns 100. Only bad() gives -1.
        stream.clear();
        stream.seekg(static_cast<std::streamoff>(pos()));
        stream.read(data, static_cast<std::streamsize>(max_size));
        return stream.bad() ? -1 : static_cast<qint64>(stream.gcount());
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::ifstream stream;
    qint64 file_size = 0;
};

PageRenderer::PageRenderer() { qRegisterMetaType<nelvo::CopyOpened>(); }

// Members are destroyed in reverse order of declaration, so file would go before document. close
// frees the document first, while the device it reads from still exists.
PageRenderer::~PageRenderer() { close(); }

void PageRenderer::open(quint64 tag, const fs::path& copy, const QString& password) {
    close();
    std::error_code error;
    if (!fs::is_regular_file(copy, error)) {
        emit opened(tag, CopyOpened::missing, 0);
        return;
    }
    file = std::make_unique<CopyFileDevice>(copy);
    if (!file->isOpen()) {
        file.reset();
        emit opened(tag, CopyOpened::unreadable, 0);
        return;
    }
    document = std::make_unique<QPdfDocument>();
    if (!password.isEmpty()) document->setPassword(password);
    document->load(file.get());
    if (document->status() == QPdfDocument::Status::Ready) {
        emit opened(tag, CopyOpened::ready, document->pageCount());
        return;
    }
    // Read before close, which destroys the document and its error with it.
    const bool password_error = document->error() == QPdfDocument::Error::IncorrectPassword;
    close();
    if (password_error) {
        emit opened(
            tag, password.isEmpty() ? CopyOpened::needs_password : CopyOpened::wrong_password, 0);
    } else {
        emit opened(tag, CopyOpened::unreadable, 0);
    }
}

void PageRenderer::render(quint64 tag, int page, QSize box) {
    if (!document || page < 0 || page >= document->pageCount() || box.isEmpty()) {
        emit rendered(tag, page, QImage());
        return;
    }
    // A page larger than a screen shows nothing more, and one of 4096 by
    // 4096 pixels already takes 64 MB.
    constexpr int LARGEST_SIDE = 4096;
    box = box.boundedTo(QSize(LARGEST_SIDE, LARGEST_SIDE));
    const QSizeF points = document->pagePointSize(page);
    // Only the page's proportions count: 595 by 842 points in a box of 800 by 600 gives 424 by 600
    // pixels. A very narrow page can round to a side of 0, which the next line raises to 1.
    QSize size = points.isEmpty() ? box : points.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize();
    size = size.expandedTo(QSize(1, 1));
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    const QImage drawn = document->render(page, size, options);
    if (drawn.isNull()) {
        emit rendered(tag, page, QImage());
        return;
    }
    // The module leaves what a page does not paint transparent; paper is
    // white.
    QImage image(drawn.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, drawn);
    painter.end();
    emit rendered(tag, page, image);
}

void PageRenderer::close() {
    if (document) document->close();
    document.reset();
    file.reset();
}

RenderThread::RenderThread() : page_renderer(new PageRenderer) {
    page_renderer->moveToThread(&thread);
    // Freed on its own thread, as its last act.
    QObject::connect(
        &thread, &QThread::finished, page_renderer, [renderer = page_renderer] { delete renderer; },
        Qt::DirectConnection);
    thread.setObjectName("copy preview");
    thread.start();
}

RenderThread::~RenderThread() {
    // wait returns only after the finished handler has deleted the renderer. Without it, the
    // QThread member would be destroyed while still running, which Qt does not allow.
    thread.quit();
    thread.wait();
}

}  // namespace nelvo
