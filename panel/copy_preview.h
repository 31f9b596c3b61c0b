// The pages of the selected file's repaired copy, beside the list: a strip
// of thumbnails and the chosen page larger, rendered off the window's thread
// with Qt's PDF module. What came of a file is the engine's verdict alone:
// the module mends broken files on its own, so pages that show here prove
// nothing about the copy.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "outcome.h"
#include "page_renderer.h"
#include "pdf_repair.h"

class QInputDialog;
class QWindow;
class QLabel;
class QListWidget;
class QPushButton;

namespace nelvo {

class CopyPreview : public QWidget {
    Q_OBJECT

public:
    explicit CopyPreview(QWidget* parent = nullptr);
    ~CopyPreview() override;

    // Shows the copy of a processed file, or, when none was written, `note`:
    // why not.
    void show_result(const RepairResult& result, const QString& note);
    // No processed file is selected.
    void show_nothing();

    // Whether pages of what it shows are still being opened or rendered.
    bool is_busy() const { return in_flight.has_value(); }

    // Which pages of the document a partly recovered copy kept:
    // "pages 1-12, 14-385 of 397 came back".
    static QString kept_pages_text(const Figures& figures);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void _ask_password();
    void _on_password_given();
    void _on_opened(quint64 tag, nelvo::CopyOpened state, int page_count);
    void _on_rendered(quint64 tag, int page, const QImage& image);
    void _show_page(int page);
    void _render_next();
    // Moved to a screen of another density: everything is rendered anew.
    void _on_screen_changed();

private:
    enum class Request { open, page, thumbnail };
    struct InFlight {
        Request request;
        int page = 0;
        QSize box;    // in device pixels
        qreal scale;  // device pixels to the window's units
    };

    // Starts anew: what is shown now is dropped, and the answers to
    // requests still on their way are ignored.
    void _begin(const QString& status);
    void _show_pages(bool shown);
    void _forget_password();
    QSize _page_box() const;
    qreal _scale() const;

    QLabel* status_label;
    QPushButton* password_btn;
    QLabel* page_label;
    QLabel* page_caption;
    QListWidget* thumb_list;

    // What it shows: the result and note it was given, the copy, what the
    // status says above any problem with opening it, and the password the
    // copy is opened with.
    std::optional<RepairResult> shown_result;
    QString shown_note;
    std::optional<std::filesystem::path> copy;
    QString base_status;
    QString password;
    bool password_was_wrong = false;
    QPointer<QInputDialog> password_dialog;

    // Every start anew takes the next tag; answers with an older one are
    // stale. One request is on its way at a time, so that a switch to
    // another file waits for one page at most.
    quint64 tag = 0;
    std::optional<InFlight> in_flight;
    bool open_wanted = false;
    bool pages_ready = false;
    int page_count = 0;
    int shown_page = -1;
    QSize shown_box;
    std::vector<bool> thumbnail_done;
    // The window whose moves between screens it follows.
    QPointer<QWindow> followed_window;

    RenderThread render_thread;
};

}  // namespace nelvo
