/*
 * Keeps the preview going as a small state machine with at most one request out to the renderer.
 * _begin clears the state and takes a new tag; _render_next then picks the next request: opening
 * first, then the chosen page, then thumbnails near the view. _on_opened and _on_rendered free the
 * slot and call _render_next again, so the chain runs until nothing is wanted. Resizing,
 * scrolling, showing and choosing a page feed the same function. Each answer brings back the tag
 * of its request, so that a late one for an earlier copy or password frees the slot and changes
 * nothing else.
 */
#include "copy_preview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdint>

namespace nelvo {

namespace {

// A thumbnail's box, in the window's units: room for a portrait page.
constexpr QSize THUMBNAIL_SIZE(60, 80);
// A longer list of kept pages is a wall of numbers; the thumbnails show
// every page of the copy anyway.
constexpr std::size_t SHOWN_RANGES = 12;

// The next page for the keys that page through a document, or -1 for a key
// that does not.
int page_for_key(int key, int page, int count) {
    // With ten pages (0 to 9), Right on page 9 stays at 9 and Left on page 0 stays at 0; without a
    // current row, page is -1 and both lead to page 0. The count must be above zero, or count - 1
    // would be the -1 that stands for a key not handled; eventFilter checks that first.
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            return page > 0 ? page - 1 : 0;
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            return page + 1 < count ? page + 1 : count - 1;
        case Qt::Key_Home:
            return 0;
        case Qt::Key_End:
            return count - 1;
        default:
            return -1;
    }
}

// Overwrites the characters before letting go of them. Copies of a QString share one buffer:
// fill() detaches a shared one first, so the other holders keep their text, while a holder that
// has the buffer to itself overwrites it in place. That is why given, password and the secret sent
// to the renderer are each wiped.
void wipe_text(QString& text) {
    text.fill(QChar(0));
    text.clear();
}

}  // namespace

// Builds the widgets first and connects the renderer after them; show_nothing comes last, because
// _begin touches all of the widgets and already posts a call to the renderer.
CopyPreview::CopyPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    status_label = new QLabel;
    status_label->setObjectName("preview_status");
    status_label->setAccessibleName(tr("What the preview shows"));
    status_label->setWordWrap(true);
    // Notes are shown as they stand: a "<" in one is not taken for markup.
    status_label->setTextFormat(Qt::PlainText);
    status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_label, 0);

    password_btn = new QPushButton(tr("Enter password..."));
    password_btn->setObjectName("preview_password");
    password_btn->setAccessibleName(tr("Enter the copy's password"));
    connect(password_btn, &QPushButton::clicked, this, &CopyPreview::_ask_password);
    layout->addWidget(password_btn, 0, Qt::AlignLeft);

    // The strip of thumbnails at the left, the chosen page beside it.
    auto* pages_row = new QHBoxLayout;
    thumb_list = new QListWidget;
    thumb_list->setObjectName("preview_thumbnails");
    thumb_list->setAccessibleName(tr("Pages of the copy"));
    thumb_list->setViewMode(QListView::IconMode);
    // Icon mode by itself lays items out in wrapping rows and lets them be dragged; these three
    // settings make one fixed column of it.
    thumb_list->setFlow(QListView::TopToBottom);
    thumb_list->setWrapping(false);
    thumb_list->setMovement(QListView::Static);
    thumb_list->setIconSize(THUMBNAIL_SIZE);
    // Every cell as large as a thumbnail and its number, rendered or not.
    const QSize cell(THUMBNAIL_SIZE.width() + 12,
                     THUMBNAIL_SIZE.height() + fontMetrics().height() + 12);
    thumb_list->setGridSize(cell);
    thumb_list->setUniformItemSizes(true);
    thumb_list->setSelectionMode(QAbstractItemView::SingleSelection);
    thumb_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is shown even for a short copy, because the fixed width below counts it in. With a
    // bar of 14 and a frame of 1, the strip is 72 + 14 + 2 + 4 = 92 wide.
    thumb_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    thumb_list->setFixedWidth(cell.width() + thumb_list->verticalScrollBar()->sizeHint().width() +
                              2 * thumb_list->frameWidth() + 4);
    thumb_list->setMinimumHeight(cell.height());
    thumb_list->installEventFilter(this);
    connect(thumb_list, &QListWidget::currentRowChanged, this, &CopyPreview::_show_page);
    // Thumbnails are rendered only near the view, so scrolling has to ask for the ones it brings
    // in.
    connect(thumb_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CopyPreview::_render_next);
    pages_row->addWidget(thumb_list, 0);

    auto* page_column = new QVBoxLayout;
    page_label = new QLabel;
    page_label->setObjectName("preview_page");
    page_label->setAccessibleName(tr("Selected page"));
    page_label->setAlignment(Qt::AlignCenter);
    // The page takes whatever room there is, and is rendered to fit it.
    page_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    page_label->setMinimumSize(THUMBNAIL_SIZE);
    // After a click on the page the keys arrive here, and eventFilter turns them into moves of the
    // strip.
    page_label->setFocusPolicy(Qt::ClickFocus);
    page_label->installEventFilter(this);
    page_column->addWidget(page_label, 1);
    page_caption = new QLabel;
    page_caption->setObjectName("preview_caption");
    page_caption->setAccessibleName(tr("Page number"));
    page_caption->setAlignment(Qt::AlignCenter);
    page_column->addWidget(page_caption, 0);
    pages_row->addLayout(page_column, 1);
    layout->addLayout(pages_row, 1);
    setFocusProxy(thumb_list);

    // The renderer works on another thread, so these connections are queued and both slots run on
    // the window's thread, where the members are used.
    PageRenderer* renderer = render_thread.renderer();
    connect(renderer, &PageRenderer::opened, this, &CopyPreview::_on_opened);
    connect(renderer, &PageRenderer::rendered, this, &CopyPreview::_on_rendered);

    show_nothing();
}

// Members are destroyed in reverse order of declaration: render_thread, declared last, goes first,
// while the rest of the state still exists.
CopyPreview::~CopyPreview() { _forget_password(); }

void CopyPreview::show_result(const RepairResult& result, const QString& note) {
    // A repeated call with the same result and note keeps the chosen page and the password; going
    // on would start anew and lose both.
    if (shown_result == result && shown_note == note) return;
    shown_result = result;
    shown_note = note;
    if (!result.has_copy() || !result.output_path) {
        _begin(note);
        return;
    }
    _begin(result.partly_recovered() ? kept_pages_text(result.figures) : QString());
    // Set after _begin, which resets both. If an earlier request is still out, _render_next leaves
    // at once and the opening is sent when that answer arrives.
    copy = result.output_path;
    open_wanted = true;
    _render_next();
}

void CopyPreview::show_nothing() {
    // Without this, selecting the same file again would look like a repeated call to show_result
    // and leave the preview empty.
    shown_result.reset();
    shown_note.clear();
    _begin(tr("Select a processed file to see the pages of its copy here."));
}

QString CopyPreview::kept_pages_text(const Figures& figures) {
    // Ranges include both ends, so 1-12 and 14-385 place 12 + 372 = 384 pages. If they are missing
    // or place fewer pages than pages_kept, they do not tell the whole story and only the count is
    // given: "384 of 397 pages came back". A total of 0 drops the "of" part.
    std::uint64_t placed = 0;
    for (const PageRange& range : figures.kept_positions) placed += range.last - range.first + 1;
    const QString total = QString::number(figures.pages_total);
    if (figures.kept_positions.empty() || placed < figures.pages_kept) {
        const QString kept = QString::number(figures.pages_kept);
        return figures.pages_total > 0 ? tr("%1 of %2 pages came back").arg(kept, total)
                                       : tr("%1 pages came back").arg(kept);
    }
    // Page numbers in plain digits: commas part the ranges.
    QStringList ranges;
    std::uint64_t not_listed = 0;
    for (std::size_t i = 0; i < figures.kept_positions.size(); ++i) {
        const PageRange& range = figures.kept_positions[i];
        if (i >= SHOWN_RANGES) {
            // Counts pages, not ranges: if 50-59 and 70 come after the first twelve ranges, the
            // text ends in "and 11 more".
            not_listed += range.last - range.first + 1;
            continue;
        }
        ranges.append(range.first == range.last
                          ? QString::number(range.first)
                          : QStringLiteral("%1-%2").arg(range.first).arg(range.last));
    }
    QString listed = ranges.join(QStringLiteral(", "));
    if (not_listed > 0) listed = tr("%1 and %2 more").arg(listed).arg(not_listed);
    if (placed == 1) {
        return figures.pages_total > 0 ? tr("page %1 of %2 came back").arg(listed, total)
                                       : tr("page %1 came back").arg(listed);
    }
    return figures.pages_total > 0 ? tr("pages %1 of %2 came back").arg(listed, total)
                                   : tr("pages %1 came back").arg(listed);
}

// Steers the strip from both watched widgets. On the strip, Left, Right, Page Up and Page Down are
// taken over and move by one page; on the page label all eight keys are. Keys left to the strip
// still reach _show_page through currentRowChanged.
bool CopyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && pages_ready && page_count > 0) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Up, Down, Home and End are the strip's own; the page beside it
        // follows them too.
        const bool strip_own = watched == thumb_list && (key == Qt::Key_Up || key == Qt::Key_Down ||
                                                         key == Qt::Key_Home || key == Qt::Key_End);
        const int page = page_for_key(key, thumb_list->currentRow(), page_count);
        if (page >= 0 && !strip_own) {
            thumb_list->setCurrentRow(page);
            return true;
        }
    }
    // The label can change size while the preview does not, for instance when the status line
    // above it appears.
    if (watched == page_label && event->type() == QEvent::Resize) _render_next();
    return QWidget::eventFilter(watched, event);
}

void CopyPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _render_next();
}

void CopyPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWindow* window = this->window()->windowHandle();
    // The native window may not exist yet when the constructor runs, so it is looked up on
    // showing. If the preview has moved to another window, the old one is disconnected first.
    if (window != nullptr && window != followed_window) {
        if (followed_window) followed_window->disconnect(this);
        followed_window = window;
        connect(window, &QWindow::screenChanged, this, &CopyPreview::_on_screen_changed);
    }
    _render_next();
}

void CopyPreview::_on_screen_changed() {
    if (!pages_ready) return;
    // Only the marks are reset: the old pictures stay up until the new ones replace them. The
    // empty shown_box differs from any real box, which makes _render_next ask for the page again.
    thumbnail_done.assign(thumbnail_done.size(), false);
    shown_box = QSize();
    _render_next();
}

void CopyPreview::_ask_password() {
    // One dialog at a time; the QPointer turns null when the dialog deletes itself after closing.
    // open() does not block, so the selection may change meanwhile, and _begin then rejects the
    // dialog.
    if (password_dialog || !copy) return;
    auto* dialog = new QInputDialog(this);
    dialog->setWindowTitle(tr("Protected by a password"));
    dialog->setLabelText(password_was_wrong
                             ? tr("That password is not right. The copy's password:")
                             : tr("The copy's password (the damaged file's password):"));
    dialog->setTextEchoMode(QLineEdit::Password);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QInputDialog::accepted, this, &CopyPreview::_on_password_given);
    password_dialog = dialog;
    dialog->open();
}

void CopyPreview::_on_password_given() {
    if (!password_dialog) return;
    QString given = password_dialog->textValue();
    password_dialog->setTextValue(QString());
    // An empty answer changes nothing, and the button stays for another try.
    if (given.isEmpty() || !copy) return;
    _forget_password();
    password = given;
    wipe_text(given);
    ++tag;
    // Takes away the line about the password that _on_opened put under the base status.
    status_label->setText(base_status);
    status_label->setVisible(!base_status.isEmpty());
    password_btn->hide();
    open_wanted = true;
    _render_next();
}

void CopyPreview::_on_opened(quint64 answer_tag, nelvo::CopyOpened state, int count) {
    // Freed before the tag is looked at: a stale answer must let the next request go too, or the
    // preview would stay busy for good.
    in_flight.reset();
    if (answer_tag != tag) {
        _render_next();
        return;
    }
    QString problem;
    password_was_wrong = state == CopyOpened::wrong_password;
    switch (state) {
        case CopyOpened::ready: {
            // A partly recovered copy's thumbnails bear the pages' numbers
            // in the damaged file, where the engine knows them all. The
            // ranges are spelt out up to one page past the copy's, however
            // wide they say they are.
            std::vector<std::uint64_t> original_pages;
            if (shown_result && shown_result->partly_recovered()) {
                for (const PageRange& range : shown_result->figures.kept_positions) {
                    for (std::uint64_t page = range.first;
                         page <= range.last && original_pages.size() <= std::size_t(count);
                         ++page) {
                        original_pages.push_back(page);
                    }
                }
                // A copy of 3 pages with the ranges 1-2 and 5 gets the numbers 1, 2, 5. With the
                // range 1-9 the loop stops at four numbers, enough to show the mismatch, and the
                // pages are numbered 1, 2, 3 instead.
                if (original_pages.size() != std::size_t(count)) original_pages.clear();
            }
            // Set before the first row is chosen below: setCurrentRow leads to _show_page, which
            // does nothing until pages_ready is set.
            pages_ready = true;
            page_count = count;
            thumbnail_done.assign(std::size_t(count), false);
            for (int page = 0; page < count; ++page) {
                const std::size_t at = std::size_t(page);
                auto* item = new QListWidgetItem(QString::number(
                    at < original_pages.size() ? original_pages[at] : std::uint64_t(page) + 1));
                item->setTextAlignment(Qt::AlignHCenter);
                // The cell's size before its thumbnail is rendered, too.
                item->setSizeHint(thumb_list->gridSize());
                thumb_list->addItem(item);
            }
            _show_pages(true);
            if (count > 0) {
                thumb_list->setCurrentRow(0);
            } else {
                page_caption->setText(tr("The copy has no pages."));
            }
            break;
        }
        case CopyOpened::needs_password:
        case CopyOpened::wrong_password:
            // This password, if there was one, did not open the copy and is not kept. The path in
            // copy stays, as the next try needs it.
            _forget_password();
            problem = tr("Protected by a password");
            password_btn->show();
            break;
        case CopyOpened::unreadable:
            problem = tr("The preview cannot show this copy; open it in a PDF viewer to see it.");
            break;
        case CopyOpened::missing:
            problem = tr("The copy is no longer where it was saved.");
            break;
    }
    if (!problem.isEmpty()) {
        // base_status itself is left unchanged, so that the problem can be taken off again.
        const QString text = base_status.isEmpty() ? problem : base_status + '\n' + problem;
        status_label->setText(text);
        status_label->show();
    }
    // Only a wrong password brings the dialog up by itself; a copy that merely needs one shows the
    // button and waits.
    if (password_was_wrong) _ask_password();
    _render_next();
}

void CopyPreview::_on_rendered(quint64 answer_tag, int page, const QImage& image) {
    if (!in_flight) return;
    // The answer does not say whether it is a page or a thumbnail, nor at what scale it was made;
    // that is kept in in_flight, so it is copied before the slot is freed.
    const InFlight done = *in_flight;
    in_flight.reset();
    if (answer_tag == tag && pages_ready && page >= 0 && page < page_count) {
        QPixmap pixmap = QPixmap::fromImage(image);
        // At a scale of 2 a thumbnail's box is 120 by 160 pixels, and this has it drawn at 60 by
        // 80.
        pixmap.setDevicePixelRatio(done.scale);
        if (done.request == Request::page) {
            // Recorded for a null image as well, as thumbnail_done is below; otherwise
            // _render_next would ask for a page that cannot be rendered again and again.
            shown_page = page;
            shown_box = done.box;
            // The user may have moved on during the rendering; the call below then asks for the
            // page chosen now.
            if (page == thumb_list->currentRow()) page_label->setPixmap(pixmap);
        } else {
            thumbnail_done[std::size_t(page)] = true;
            if (!image.isNull()) thumb_list->item(page)->setIcon(QIcon(pixmap));
        }
    }
    _render_next();
}

void CopyPreview::_show_page(int page) {
    if (!pages_ready || page < 0) return;
    // Counts the pages of the copy, while a thumbnail may bear the number in the damaged file:
    // with 1-12 and 14-385 kept, the thumbnail "14" goes with "Page 13 of 384".
    page_caption->setText(tr("Page %1 of %2").arg(page + 1).arg(page_count));
    // Another page's picture is taken down at once; the same page stays up until its new rendering
    // is there.
    if (page != shown_page) page_label->clear();
    _render_next();
}

void CopyPreview::_render_next() {
    // Nothing is lost by leaving: the answer to that request calls this again, and what is wanted
    // is worked out afresh then. Many resizes during one rendering thus lead to one more, at the
    // latest size.
    if (in_flight) return;
    PageRenderer* renderer = render_thread.renderer();
    if (open_wanted && copy) {
        open_wanted = false;
        in_flight = InFlight{Request::open, 0, {}, 1};
        // The path and password are copied into the call, since the members may have changed by
        // the time the renderer's thread runs it.
        QMetaObject::invokeMethod(
            renderer,
            [renderer, answer_tag = tag, path = *copy, secret = password]() mutable {
                renderer->open(answer_tag, path, secret);
                wipe_text(secret);
            },
            Qt::QueuedConnection);
        return;
    }
    // A hidden preview still opens its copy, but renders nothing until showEvent calls here again.
    if (!pages_ready || !isVisible()) return;
    const qreal scale = _scale();
    const auto send = [&](Request request, int page, QSize box) {
        // Box and scale are noted as sent, because the window may have changed by the time the
        // answer comes.
        in_flight = InFlight{request, page, box, scale};
        QMetaObject::invokeMethod(
            renderer,
            [renderer, answer_tag = tag, page, box] { renderer->render(answer_tag, page, box); },
            Qt::QueuedConnection);
    };
    const int current = thumb_list->currentRow();
    const QSize box = _page_box();
    if (current >= 0 && !box.isEmpty() && (current != shown_page || box != shown_box)) {
        send(Request::page, current, box);
        return;
    }
    // The thumbnails in sight, and those one view above and below them.
    const QRect view = thumb_list->viewport()->rect();
    // Item rectangles are in the viewport's coordinates: a view 400 high gives a range from -400
    // to 800. One thumbnail is sent per call, the first in page order that is not done.
    const QRect near = view.adjusted(0, -view.height(), 0, view.height());
    for (int page = 0; page < page_count; ++page) {
        if (thumbnail_done[std::size_t(page)]) continue;
        if (!thumb_list->visualItemRect(thumb_list->item(page)).intersects(near)) continue;
        send(Request::thumbnail, page, THUMBNAIL_SIZE * scale);
        return;
    }
}

void CopyPreview::_begin(const QString& status) {
    // in_flight is left as it is: that request is still with the renderer, and its answer will
    // free the slot.
    ++tag;
    _forget_password();
    password_was_wrong = false;
    // Rejecting does not emit accepted, so no password is taken from the dialog.
    if (password_dialog) password_dialog->reject();
    copy.reset();
    open_wanted = false;
    // Cleared before the strip is emptied below: that can call _show_page and _render_next through
    // the strip's signals, and they must not use thumbnail_done or the rows any more.
    pages_ready = false;
    page_count = 0;
    shown_page = -1;
    shown_box = QSize();
    thumbnail_done.clear();
    thumb_list->clear();
    page_label->clear();
    page_caption->clear();
    base_status = status;
    status_label->setText(status);
    status_label->setVisible(!status.isEmpty());
    password_btn->hide();
    _show_pages(false);
    // The file of the copy shown before is let go of.
    PageRenderer* renderer = render_thread.renderer();
    // Queued behind the requests already posted and ahead of the opening of the next copy, which
    // show_result sends after this.
    QMetaObject::invokeMethod(
        renderer, [renderer] { renderer->close(); }, Qt::QueuedConnection);
}

void CopyPreview::_show_pages(bool shown) {
    page_label->setVisible(shown);
    page_caption->setVisible(shown);
    thumb_list->setVisible(shown);
}

void CopyPreview::_forget_password() { wipe_text(password); }

// The page's room, in the screen's pixels: rendered at the window's scale,
// it stays sharp on a screen of high density.
QSize CopyPreview::_page_box() const { return page_label->contentsRect().size() * _scale(); }

// Can be a fraction: at 1.5, a label of 400 by 600 gives a _page_box of 600 by 900.
qreal CopyPreview::_scale() const { return devicePixelRatioF(); }

}  // namespace nelvo
