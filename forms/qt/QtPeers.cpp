#include "forms/qt/QtPeers.h"

#include "forms/Resources.h"
#include "forms/qt/QtAccess.h"
#include "forms/qt/QtKeys.h"
#include "forms/VisiblePart.h"
#include "forms/qt/QtPicture.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QValidator>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace forms::qt {

namespace {

QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// ---- fonts, icons, titles ----

QString familyFor(const std::string& wanted) {
    // The fonts that stand in for the Windows dialog font, nearest first.
    static const char* const kNearest[] = {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"};
    // An installed font of the wanted name wins. Otherwise the first installed name of the list is
    // taken, and the application's own family when none of them is there, so the result is always
    // a family to work with.
    if (!wanted.empty() && QFontDatabase::hasFamily(qs(wanted))) return qs(wanted);
    for (const char* family : kNearest)
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QString::fromLatin1(family);
    return QApplication::font().family();
}

QFont fontFor(const FontSpec& spec) {
    QFont font(QApplication::font());
    font.setFamilies({familyFor(spec.name)});
    // Zero or negative points keep the size of the application font, since Qt does not accept such
    // a size.
    if (spec.points > 0) font.setPointSizeF(spec.points);
    font.setBold(spec.bold);
    return font;
}

// What controls show when the program sets no font of its own.
const FontSpec kDialogFont{"MS Sans Serif", 8.0, false};

// Gives a null icon for an empty name, an empty resource or data that cannot be read; the window's
// constructor then sets no icon at all.
QIcon iconFromResource(const std::string& name) {
    QIcon icon;
    if (name.empty()) return icon;
    const auto bytes = resourceBytes(name);
    if (bytes.empty()) return icon;
    // fromRawData does not copy, so `bytes` has to stay in scope for as long as the buffer and the
    // reader are in use.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Every size the icon file holds, so that each place picks its own.
    const int count = std::max(reader.imageCount(), 1);
    // The reader already stands at image 0, so only later ones need a jump. A count of 0 was
    // raised to 1, which still gives a format that cannot count its images one try. A bad image
    // ends the loop, but those read before it stay in the icon.
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (image.isNull()) break;
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// A window title shows "[*]" as it is, not as Qt's modified mark.
QString titleText(const std::string& caption) {
    QString title = qs(caption);
    // Qt reads a doubled mark as the literal text: "a[*]b" is passed on as "a[*][*]b" and shows as
    // "a[*]b".
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and ignores the top byte:
// 0x336699 gives 51, 102, 153. The colour is always opaque, which the window's opaque painting
// relies on.
QColor colourOf(uint32_t rgb) { return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)); }

QIcon rowIcon(const QStyle* style, RowIcon icon) {
    switch (icon) {
    case RowIcon::Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case RowIcon::FolderOpen: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case RowIcon::FolderClosed: return style->standardIcon(QStyle::SP_DirClosedIcon);
    case RowIcon::None: break;
    }
    return QIcon();
}

// Rounds down and not towards zero: a mouse dragged just past the left edge, at -0.5, is reported
// as -1 and so stays outside the window, where a plain cast would give 0.
int floorInt(qreal v) { return int(std::floor(v)); }

} // namespace

// ---- widgets ----

// The widget of a window: its background colour and picture, and the
// keyboard and mouse input that reaches the form itself.
class WindowWidget : public QWidget {
public:
    WindowWidget(const WindowDesign& design, WindowEvents& events, bool coversScreen)
        : events_(&events), back_(colourOf(design.backColor)), picture_(imageOf(design.picture.get())),
          coversScreen_(coversScreen) {
        // Qt does not clear the background before a paint, so paintEvent has to fill the whole
        // exposed rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Closing the last window must not end Qt's event loop.
        setAttribute(Qt::WA_QuitOnClose, false);
        // Without tracking, Qt reports moves only while a button is held.
        setMouseTracking(true);
        // Neither Tab nor a click moves the focus to the form itself; takeKeyboard still can, by
        // calling setFocus directly.
        setFocusPolicy(Qt::NoFocus);
        // Child widgets inherit this font until their peer's setFont gives them another.
        setFont(fontFor(kDialogFont));
    }

    // The peer is gone: nothing more is reported.
    void detach() { events_ = nullptr; }
    bool coversScreen() const { return coversScreen_; }

    // Brings the keyboard here. Where no window manager hands out the
    // focus, activation may not be enough, so a window that covers the
    // screen also grabs it once it is on the screen (a grab needs that).
    void takeKeyboard(bool grab) {
        // Does nothing while hidden. The grabbing call comes from a timer, and the window may have
        // been hidden between the paint that started it and now.
        if (!isVisible()) return;
        raise();
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
        if (grab) grabKeyboard();
    }

protected:
    bool event(QEvent* e) override {
        // The form's own keys (those no control holds the focus for),
        // before Qt takes Tab for moving the focus.
        if (e->type() == QEvent::KeyPress && ownsKeyboard()) {
            const auto* key = static_cast<QKeyEvent*>(e);
            // The native scan code is an X keycode only on the xcb platform; elsewhere 0 tells
            // virtualKeyCode that there is none.
            const quint32 x11Code = QGuiApplication::platformName() == QLatin1String("xcb") ? key->nativeScanCode() : 0;
            if (events_)
                events_->peerKeyDown(virtualKeyCode(key->key(), key->modifiers(), x11Code),
                                     shiftMask(key->modifiers(), key->key()));
            e->accept();
            // Returning here keeps the key from QWidget::event, which would use Tab to move the
            // focus and pass other keys to keyPressEvent.
            return true;
        }
        return QWidget::event(e);
    }

    // A key that a control left alone is not the form's.
    void keyPressEvent(QKeyEvent* e) override { e->ignore(); }

    void mousePressEvent(QMouseEvent* e) override {
        const QPointF at = e->position();
        const int button = buttonCode(e->button());
        // Qt hands a press that a control ignored, a label for one, on to its parent, with the
        // position mapped to the window. The onControl test keeps such a press from counting as a
        // click on the form.
        if (!button || onControl(at)) {
            e->ignore();
            return;
        }
        if (events_) events_->peerMouseDown(button, shiftMask(e->modifiers()), floorInt(at.x()), floorInt(at.y()));
    }

    // Positions over a control are dropped here as well, even with a button held, so a drag that
    // starts on the form goes quiet while it crosses a control. Button 0 in the mask means a plain
    // move.
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF at = e->position();
        if (onControl(at)) {
            e->ignore();
            return;
        }
        if (events_)
            events_->peerMouseMove(buttonMask(e->buttons()), shiftMask(e->modifiers()), floorInt(at.x()),
                                   floorInt(at.y()));
    }

    // Paints the background and then the picture, and leaves two things to the event loop: the
    // first keyboard grab of a window that covers the screen, and the call to peerPaint. The inner
    // block ends the painter before either is set up.
    void paintEvent(QPaintEvent* e) override {
        {
            QPainter painter(this);
            painter.fillRect(e->rect(), back_);
            // At its own size from the top-left corner, never scaled.
            if (!picture_.isNull()) painter.drawImage(QPoint(0, 0), picture_);
        }
        if (coversScreen_ && !keyboardTaken_) {
            // Exposed now, so the grab can succeed.
            keyboardTaken_ = true;
            QTimer::singleShot(0, this, [this] { takeKeyboard(true); });
        }
        // The form's Paint runs once the painting is over, never inside it.
        if (!paintQueued_) {
            // Paint events that come before the queued call has run share that one call, so three
            // exposures in a row can lead to a single peerPaint.
            paintQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the report, so that a repaint which peerPaint brings about
                    // can queue a call of its own. The events pointer is tested only now because
                    // the peer may have gone since the call was queued.
                    paintQueued_ = false;
                    if (events_) events_->peerPaint();
                },
                Qt::QueuedConnection);
        }
    }

    void hideEvent(QHideEvent* e) override {
        // The next showing has to grab the keyboard again, since QtWindow lets go of it when it
        // hides the window.
        keyboardTaken_ = false;
        QWidget::hideEvent(e);
    }

    void closeEvent(QCloseEvent* e) override {
        // The runtime unloads the form, which takes the window away.
        e->ignore();
        if (events_) events_->peerCloseRequested();
    }

private:
    // True when no widget has the focus, when the window has it, or when it lies outside this
    // window. A focused control inside the window makes it false, and its unused keys then end in
    // keyPressEvent.
    bool ownsKeyboard() const {
        const QWidget* focus = QApplication::focusWidget();
        return !focus || focus == this || !isAncestorOf(focus);
    }
    // Images let the mouse through; other controls keep it to themselves.
    bool onControl(const QPointF& at) const { return childAt(at.toPoint()) != nullptr; }

    // Null once the peer has detached. The widget lives on until its deferred deletion, so every
    // report tests this first.
    WindowEvents* events_;
    QColor back_;
    QImage picture_;
    bool coversScreen_;
    // Set by the first paint of a showing and cleared by hideEvent, so that one showing asks for
    // the grab once.
    bool keyboardTaken_ = false;
    bool paintQueued_ = false;
};

namespace {

// A check box that a click ticks or clears, grey or not, as a Windows
// check box does.
class CheckWidget : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Setting the grey state switches a QCheckBox to three states, and its own click would then
    // step through grey too. Here grey or unticked becomes ticked, and ticked becomes unticked, so
    // only the program can set grey.
    void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

// Rows of a list that show one shared text (a picture list of one entry
// many times) are measured once: measuring a long text is what a long list
// spends its time on.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty() || text.constData() != measured_.constData() || text.size() != measured_.size() ||
            option.font != measuredFont_) {
            size_ = QStyledItemDelegate::sizeHint(option, index);
            measured_ = text;
            measuredFont_ = option.font;
        }
        return size_;
    }

private:
    mutable QString measured_;
    mutable QFont measuredFont_;
    mutable QSize size_;
};

// Rows of a folder list stand in from the left by their level.
class IndentDelegate : public RowDelegate {
public:
    static constexpr int kIndentPixels = 8;
    static constexpr int kIndentRole = Qt::UserRole + 1;
    using RowDelegate::RowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + indentOf(index));
        RowDelegate::paint(painter, shifted, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return RowDelegate::sizeHint(option, index) + QSize(indentOf(index), 0);
    }

private:
    // A row without the role gives an invalid QVariant, whose toInt is 0: no indent.
    static int indentOf(const QModelIndex& index) { return index.data(kIndentRole).toInt() * kIndentPixels; }
};

// A list whose selection only the user's choice of a row changes: a click
// below the last row keeps it. As on Windows, every click on a row counts
// as a choice, also one on the row already chosen, and a double-click
// anywhere in the list, below the last row too, is a double-click on the
// chosen row. A folder list also opens a row with Enter.
class ListWidget : public QListWidget {
public:
    ListWidget(QWidget* parent, bool folders) : QListWidget(parent), folders_(folders) {
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (folders_) setItemDelegate(new IndentDelegate(this));
    }
    std::function<void(int)> onEnter;
    std::function<void(int)> onChosenAgain;  // a click on the row already chosen
    std::function<void(int)> onDoubleClick;  // a double-click off the rows

    int chosenRow() const {
        const auto selected = selectedItems();
        return selected.isEmpty() ? -1 : row(selected.front());
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const QModelIndex at = indexAt(e->position().toPoint());
        if (!at.isValid()) {
            setFocus(Qt::MouseFocusReason);
            e->accept();
            return;
        }
        const int before = chosenRow();
        QListWidget::mousePressEvent(e);
        if (e->button() != Qt::LeftButton || at.row() != before || chosenRow() != before) return;
        // Told once the press is over, unless it turns out to be the second
        // press of a double-click, which Windows does not count as a click.
        againPending_ = true;
        QTimer::singleShot(0, this, [this, before] {
            if (!againPending_) return;
            againPending_ = false;
            if (onChosenAgain) onChosenAgain(before);
        });
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        againPending_ = false;
        if (e->button() == Qt::LeftButton && !indexAt(e->position().toPoint()).isValid()) {
            setFocus(Qt::MouseFocusReason);
            e->accept();
            if (onDoubleClick) onDoubleClick(chosenRow());
            return;
        }
        QListWidget::mouseDoubleClickEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (folders_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            const auto selected = selectedItems();
            const int row = selected.isEmpty() ? currentRow() : this->row(selected.front());
            if (row >= 0 && onEnter) onEnter(row);
            e->accept();
            return;
        }
        QListWidget::keyPressEvent(e);
    }

private:
    bool folders_;
    bool againPending_ = false;
};

// Decodes of pictures run on a pool thread. Their results come back to the
// widget that asked through a mailbox the widget closes when it goes.
struct Mailbox {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

std::atomic<int> gPicturesPending{0};

// Counts a decode (or a look at what to decode) from when it is asked for
// until its result is delivered or dropped.
struct PendingMark {
    PendingMark() { gPicturesPending.fetch_add(1); }
    ~PendingMark() { gPicturesPending.fetch_sub(1); }
    PendingMark(const PendingMark&) = delete;
    PendingMark& operator=(const PendingMark&) = delete;
};

// What to decode of a picture file: its part that is seen, or the whole
// stretched to `size`, drawn at `at` in the widget.
struct DecodeRequest {
    QRect part;
    bool stretched = false;
    QSize size;
    QPoint at;
    bool operator==(const DecodeRequest&) const = default;
};

// The image control: its picture at its own size from the top-left corner,
// or stretched over the control. It lets the mouse through to the window.
//
// A picture file is decoded off the event loop, for the part of it that
// lies in the window and at the scale it is drawn; nothing shows until
// that is done. A newer picture, or a new place or size, supersedes a
// decode under way.
class ImageWidget : public QWidget {
public:
    explicit ImageWidget(QWidget* parent) : QWidget(parent), mailbox_(std::make_shared<Mailbox>()) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        mailbox_->receiver = this;
    }
    ~ImageWidget() override {
        cancelPending();
        const std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
    }
    ImageWidget(const ImageWidget&) = delete;
    ImageWidget& operator=(const ImageWidget&) = delete;

    void setPicture(const NativePicture* picture) {
        const auto* own = dynamic_cast<const QtPicture*>(picture);
        cancelPending();
        source_ = own ? own->source() : nullptr;
        image_ = own && !source_ ? own->image() : QImage();
        scaled_ = QImage();
        shown_ = QImage();
        shownFor_.reset();
        scheduleRefresh();
        update();
    }
    void setStretch(bool stretch) {
        if (stretch == stretch_) return;
        stretch_ = stretch;
        scheduleRefresh();
        update();
    }
    bool stretch() const { return stretch_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (source_) {
            if (wanted() != shownFor_) scheduleRefresh();
            if (shown_.isNull()) return;
            QPainter painter(this);
            painter.drawImage(shownAt_, shown_);
            return;
        }
        if (image_.isNull()) return;
        QPainter painter(this);
        if (!stretch_) {
            painter.drawImage(QPoint(0, 0), image_);
            return;
        }
        if (width() <= 0 || height() <= 0) return;
        if (scaled_.size() != size())
            scaled_ = image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPoint(0, 0), scaled_);
    }
    void moveEvent(QMoveEvent* e) override {
        scheduleRefresh();
        QWidget::moveEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        scheduleRefresh();
        QWidget::resizeEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        scheduleRefresh();
        QWidget::showEvent(e);
    }
    void hideEvent(QHideEvent* e) override {
        // Nothing is decoded for a picture that is not seen.
        cancelPending();
        QWidget::hideEvent(e);
    }

private:
    // What the picture's place and the window ask to be decoded now; none
    // when nothing of it is seen.
    std::optional<DecodeRequest> wanted() const {
        if (!source_ || !isVisible() || width() <= 0 || height() <= 0) return std::nullopt;
        DecodeRequest request;
        if (stretch_) {
            // The whole picture, reduced as far as it still covers the box,
            // then stretched to it.
            request.part = source_->rect();
            request.stretched = true;
            request.size = size();
            return request;
        }
        // The part inside the window, and inside every container on the way.
        const QWidget* top = window();
        const QPoint origin = mapTo(top, QPoint(0, 0));
        QRect clip = top->rect();
        for (const QWidget* w = parentWidget(); w && w != top; w = w->parentWidget())
            clip &= QRect(w->mapTo(top, QPoint(0, 0)), w->size());
        const PixelRect seen = visiblePart({origin.x(), origin.y(), width(), height()},
                                           {clip.x(), clip.y(), clip.width(), clip.height()});
        request.part = QRect(seen.x, seen.y, seen.width, seen.height) & source_->rect();
        if (request.part.isEmpty()) return std::nullopt;
        request.size = request.part.size();
        request.at = request.part.topLeft();
        return request;
    }

    // Looks at what to decode once the handler that changed things is done.
    void scheduleRefresh() {
        if (refreshQueued_ || !source_) return;
        refreshQueued_ = true;
        auto mark = std::make_shared<PendingMark>();
        QMetaObject::invokeMethod(
            this,
            [this, mark] {
                refreshQueued_ = false;
                refresh();
            },
            Qt::QueuedConnection);
    }

    void refresh() {
        const std::optional<DecodeRequest> want = wanted();
        if (want == shownFor_ || (cancel_ && want == pendingFor_)) return;
        cancelPending();
        if (!want) return;
        pendingFor_ = want;
        cancel_ = std::make_shared<std::atomic<bool>>(false);
        const unsigned generation = ++generation_;
        auto mark = std::make_shared<PendingMark>();
        QThreadPool::globalInstance()->start(
            [source = source_, request = *want, cancel = cancel_, mailbox = mailbox_, generation, mark] {
                QImage image = request.stretched ? source->decodeStretched(request.size, cancel.get())
                                                 : source->decode(request.part, 1, cancel.get());
                if (cancel->load()) return;
                const std::lock_guard<std::mutex> lock(mailbox->mutex);
                if (!mailbox->receiver) return;
                auto* widget = static_cast<ImageWidget*>(mailbox->receiver);
                QMetaObject::invokeMethod(
                    widget,
                    [widget, request, generation, mark, image = std::move(image)] {
                        widget->delivered(generation, request, image);
                    },
                    Qt::QueuedConnection);
            });
    }

    void delivered(unsigned generation, const DecodeRequest& request, const QImage& image) {
        if (generation != generation_ || !cancel_) return; // superseded
        cancel_.reset();
        pendingFor_.reset();
        // A damaged body shows nothing, and is not tried again.
        shown_ = image;
        shownAt_ = request.at;
        shownFor_ = request;
        update();
    }

    void cancelPending() {
        if (cancel_) cancel_->store(true);
        cancel_.reset();
        pendingFor_.reset();
    }

    std::shared_ptr<const PictureSource> source_; // a picture file, decoded here
    QImage image_;                                // or a picture decoded already
    QImage scaled_;
    QImage shown_; // the decoded part of the picture file, drawn at shownAt_
    QPoint shownAt_;
    std::optional<DecodeRequest> shownFor_, pendingFor_;
    std::shared_ptr<std::atomic<bool>> cancel_; // set: a decode is under way
    std::shared_ptr<Mailbox> mailbox_;
    unsigned generation_ = 0;
    bool refreshQueued_ = false;
    bool stretch_ = false;
};

// ---- control peers ----

// What every control peer does with its widget. The widget is never
// deleted at once: the peer may go from inside one of the widget's own
// signals.
template <class Base, class W>
class ControlImpl : public Base, public QtWidgetPeer {
public:
    explicit ControlImpl(W* widget) : w_(widget) {}
    ~ControlImpl() override {
        // Nothing the widget does from here on is reported.
        QObject::disconnect(w_, nullptr, &guard_, nullptr);
        if (w_) {
            w_->hide();
            w_->deleteLater();
        }
    }
    ControlImpl(const ControlImpl&) = delete;
    ControlImpl& operator=(const ControlImpl&) = delete;

    void setBounds(const PixelRect& r) override {
        // Coordinates are relative to the parent widget, which is the window or the container. A
        // negative width or height becomes 0.
        if (w_) w_->setGeometry(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
    }
    void setVisible(bool visible) override {
        if (w_) w_->setVisible(visible);
    }
    void setEnabled(bool enabled) override {
        if (w_) w_->setEnabled(enabled);
    }
    void setFocus() override {
        if (w_) w_->setFocus(Qt::OtherFocusReason);
    }
    QWidget* widget() const override { return w_.data(); }

protected:
    // Turns null when Qt deletes the widget along with its parent, so a peer may outlive its
    // window; its calls then do nothing.
    QPointer<W> w_;
    // The context of the peer's connections: they end with the peer.
    QObject guard_;
};

class ButtonPeer : public ControlImpl<CaptionPeer, QPushButton> {
public:
    ButtonPeer(QWidget* parent, ControlEvents& events) : ControlImpl(new QPushButton(parent)) {
        w_->setAutoDefault(false);
        w_->setDefault(false);
        QObject::connect(w_, &QPushButton::clicked, &guard_, [&events] { events.peerClicked(); });
    }
    void setCaption(const std::string& caption) override {
        if (w_) w_->setText(qs(caption)); // "&x" gives the access key Alt+X
    }
    void setFont(const FontSpec& font) override {
        if (w_) w_->setFont(fontFor(font));
    }
};

class LabelPeer : public ControlImpl<CaptionPeer, QLabel> {
public:
    // With autoSize the text decides the size: each change of caption, font or place keeps the
    // position and fits the label anew. Without it the given rectangle holds and long text wraps
    // inside it.
    LabelPeer(QWidget* parent, bool autoSize, bool transparent) : ControlImpl(new QLabel(parent)), autoSize_(autoSize) {
        // Left to itself, QLabel guesses whether a text is rich text, and a caption such as "<b>"
        // would be taken as markup.
        w_->setTextFormat(Qt::PlainText);
        w_->setFocusPolicy(Qt::NoFocus);
        w_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w_->setWordWrap(!autoSize);
        // An opaque label fills its rectangle with its palette's background; a transparent one
        // lets the window's colour and picture show through.
        w_->setAutoFillBackground(!transparent);
    }
    void setBounds(const PixelRect& r) override {
        if (!w_) return;
        if (!autoSize_) return ControlImpl::setBounds(r);
        w_->move(r.x, r.y);
        w_->adjustSize();
    }
    void setCaption(const std::string& caption) override {
        if (!w_) return;
        w_->setText(qs(caption));
        if (autoSize_) w_->adjustSize();
    }
    void setFont(const FontSpec& font) override {
        if (!w_) return;
        w_->setFont(fontFor(font));
        if (autoSize_) w_->adjustSize();
    }

private:
    bool autoSize_;
};

class FramePeer : public ControlImpl<CaptionPeer, QGroupBox> {
public:
    explicit FramePeer(QWidget* parent) : ControlImpl(new QGroupBox(parent)) { w_->setFocusPolicy(Qt::NoFocus); }
    void setCaption(const std::string& caption) override {
        if (w_) w_->setTitle(qs(caption));
    }
    void setFont(const FontSpec& font) override {
        if (w_) w_->setFont(fontFor(font));
    }
};

class CheckBoxImpl : public ControlImpl<CheckBoxPeer, CheckWidget> {
public:
    CheckBoxImpl(QWidget* parent, ControlEvents& events) : ControlImpl(new CheckWidget(parent)) {
        CheckWidget* box = w_;
        // clicked is sent after nextCheckState has run, so the box already has its new state. A
        // click can therefore report only 1 or 0, never the grey 2.
        QObject::connect(w_, &QCheckBox::clicked, &guard_,
                         [&events, box] { events.peerValueEdited(box->checkState() == Qt::Checked ? 1 : 0); });
    }
    void setCaption(const std::string& caption) override {
        if (w_) w_->setText(qs(caption));
    }
    void setFont(const FontSpec& font) override {
        if (w_) w_->setFont(fontFor(font));
    }
    void setValue(int value) override {
        if (!w_) return;
        // Keeps the program's own change from being signalled. Any value other than 1 or 2 clears
        // the box.
        const QSignalBlocker quiet(w_.data());
        w_->setCheckState(value == 2 ? Qt::PartiallyChecked : value == 1 ? Qt::Checked : Qt::Unchecked);
    }
};

// A single-line box keeps inserted text (a paste, a drop) up to its first
// line break, as the Windows edit control does; the text after the cursor
// stays. The box never holds a break, so every break in the text comes from
// the insertion that ends at the cursor.
class SingleLine : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& text, int& cursor) const override {
        qsizetype breakAt = -1;
        for (qsizetype i = 0; i < text.size() && breakAt < 0; ++i)
            if (text[i] == u'\r' || text[i] == u'\n') breakAt = i;
        if (breakAt < 0) return Acceptable;
        text = breakAt < cursor ? text.left(breakAt) + text.mid(cursor) : text.left(breakAt);
        cursor = int(breakAt);
        return Acceptable;
    }
};

class TextBoxImpl : public ControlImpl<TextBoxPeer, QLineEdit> {
public:
    TextBoxImpl(QWidget* parent, ControlEvents& events) : ControlImpl(new QLineEdit(parent)) {
        // No limit of its own to the length (Qt's box stops at 32,767).
        w_->setMaxLength(std::numeric_limits<int>::max());
        w_->setValidator(new SingleLine(w_.data()));
        // textEdited comes from the user's typing only.
        QObject::connect(w_, &QLineEdit::textEdited, &guard_,
                         [&events](const QString& text) { events.peerTextEdited(text.toStdString()); });
    }
    void setText(const std::string& text) override {
        if (!w_) return;
        const QSignalBlocker quiet(w_.data());
        w_->setText(qs(text));
    }
};

class ListImpl : public ControlImpl<ListPeer, ListWidget> {
public:
    ListImpl(QWidget* parent, bool folders, ControlEvents& events) : ControlImpl(new ListWidget(parent, folders)) {
        ListWidget* list = w_;
        QObject::connect(w_, &QListWidget::itemSelectionChanged, &guard_,
                         [&events, list] { events.peerSelected(list->chosenRow()); });
        QObject::connect(w_, &QListWidget::itemDoubleClicked, &guard_,
                         [&events, list](QListWidgetItem* item) { events.peerActivated(list->row(item)); });
        w_->onChosenAgain = [&events](int row) { events.peerSelected(row); };
        w_->onDoubleClick = [&events](int row) { events.peerActivated(row); };
        if (folders) w_->onEnter = [&events](int row) { events.peerActivated(row); };
        else w_->setItemDelegate(new RowDelegate(w_.data()));
    }
    ~ListImpl() override {
        if (!w_) return;
        w_->onEnter = nullptr;
        w_->onChosenAgain = nullptr;
        w_->onDoubleClick = nullptr;
    }
    ListImpl(const ListImpl&) = delete;
    ListImpl& operator=(const ListImpl&) = delete;

    void setRows(const std::vector<ListRow>& rows) override {
        if (!w_) return;
        const QSignalBlocker quiet(w_.data());
        // The rows that stay at either end stay as they are, so adding or
        // removing one entry of a long list touches one row.
        auto same = [](const ListRow& a, const ListRow& b) {
            return a.text.sameAs(b.text) && a.indent == b.indent && a.icon == b.icon;
        };
        size_t front = 0;
        while (front < rows.size() && front < shown_.size() && same(rows[front], shown_[front])) ++front;
        size_t back = 0;
        while (back < rows.size() - front && back < shown_.size() - front &&
               same(rows[rows.size() - 1 - back], shown_[shown_.size() - 1 - back]))
            ++back;
        if (front == 0 && back == 0) {
            w_->clear();
        } else {
            for (size_t i = shown_.size() - back; i-- > front;) delete w_->takeItem(int(i));
        }
        // A row that shows the same text as the row before it shares its
        // text with it, as the runtime's entries do.
        QString text;
        const std::string* textOf = nullptr;
        for (size_t i = front; i < rows.size() - back; ++i) {
            const ListRow& row = rows[i];
            if (!textOf || !(i > front && row.text.sameAs(rows[i - 1].text))) {
                textOf = &row.text.str();
                text = shownText(*textOf);
            }
            auto* item = new QListWidgetItem(rowIcon(w_->style(), row.icon), text);
            item->setData(IndentDelegate::kIndentRole, row.indent);
            w_->insertItem(int(i), item);
        }
        shown_ = rows;
    }
    void setSelected(int index) override {
        if (!w_) return;
        const QSignalBlocker quiet(w_.data());
        if (index < 0 || index >= w_->count()) {
            w_->clearSelection();
            w_->setCurrentRow(-1);
            return;
        }
        w_->setCurrentRow(index);
        w_->scrollToItem(w_->item(index));
    }

private:
    // A row shows no more of its text than a screen could: a line of a
    // hand-made settings file may be megabytes long.
    static QString shownText(const std::string& text) {
        constexpr size_t kMostShown = 4096;
        if (text.size() <= kMostShown) return qs(text);
        size_t end = kMostShown;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end; // whole characters
        return qs(text.substr(0, end));
    }

    std::vector<ListRow> shown_;
};

class DropDownImpl : public ControlImpl<ListPeer, QComboBox> {
public:
    DropDownImpl(QWidget* parent, ControlEvents& events) : ControlImpl(new QComboBox(parent)) {
        w_->setEditable(false);
        // activated comes from the user's choice only.
        QObject::connect(w_, &QComboBox::activated, &guard_, [&events](int index) { events.peerSelected(index); });
    }
    void setRows(const std::vector<ListRow>& rows) override {
        if (!w_) return;
        const QSignalBlocker quiet(w_.data());
        // Qt makes the first row added to an empty combo box the current one, so after this row 0
        // shows until setSelected chooses another row or none. The rows' indent is not used here.
        w_->clear();
        for (const auto& row : rows) w_->addItem(rowIcon(w_->style(), row.icon), qs(row.text));
    }
    void setSelected(int index) override {
        if (!w_) return;
        const QSignalBlocker quiet(w_.data());
        // An index out of range becomes -1, which leaves the closed box without a choice.
        w_->setCurrentIndex(index >= 0 && index < w_->count() ? index : -1);
    }
};

class ImageImpl : public ControlImpl<ImagePeer, ImageWidget> {
public:
    explicit ImageImpl(QWidget* parent) : ControlImpl(new ImageWidget(parent)) {
        // Images lie on the window below the other controls, each new one
        // above those before it.
        for (QObject* child : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            if (sibling && sibling != w_ && !dynamic_cast<ImageWidget*>(sibling)) {
                w_->stackUnder(sibling);
                break;
            }
        }
    }
    void setPicture(std::shared_ptr<const NativePicture> picture) override {
        if (w_) w_->setPicture(picture.get());
    }
    void setStretch(bool stretch) override {
        if (w_) w_->setStretch(stretch);
    }
};

// CustomizeWindowHint drops Qt's default title bar, so a window gets just the buttons named here.
// Borderless windows stay above others. Tool windows are always Qt::Tool and ignore showInTaskbar,
// minButton and maxButton.
Qt::WindowFlags windowFlags(const WindowDesign& d) {
    const Qt::WindowFlags type = d.showInTaskbar ? Qt::Window : Qt::Tool;
    switch (d.borderStyle) {
    case BorderStyle::None: return type | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    case BorderStyle::FixedToolWindow:
    case BorderStyle::SizableToolWindow:
        return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    case BorderStyle::FixedSingle:
    case BorderStyle::Sizable:
    case BorderStyle::FixedDialog: break;
    }
    Qt::WindowFlags flags =
        type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (d.minButton) flags |= Qt::WindowMinimizeButtonHint;
    if (d.maxButton) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Whether the user may not resize the window. The constructor asks only after it has dealt with
// the borderless window that covers the screen.
bool fixedSize(BorderStyle style) {
    return style == BorderStyle::FixedSingle || style == BorderStyle::FixedDialog ||
           style == BorderStyle::FixedToolWindow;
}

QScreen* screenFor() { return QGuiApplication::primaryScreen(); }

// Where a window whose frame has `frame` size opens beside the shown window
// `other`: to its right, to its left, below or above it, the first of these
// that the screen has room for. Where none has room, the one of them, moved
// into the screen, that leaves every button of `other` in sight and covers
// the least of it.
std::optional<QPoint> placeBeside(const QWidget* other, const QSize& frame) {
    QScreen* screen = other->screen() ? other->screen() : screenFor();
    if (!screen) return std::nullopt;
    const QRect area = screen->availableGeometry();
    const QRect there = other->frameGeometry();
    std::vector<QRect> buttons;
    for (const QPushButton* b : other->findChildren<QPushButton*>())
        if (b->isVisible()) buttons.push_back(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()));
    const QPoint sides[] = {{there.right() + 1, there.top()},
                            {there.left() - frame.width(), there.top()},
                            {there.left(), there.bottom() + 1},
                            {there.left(), there.top() - frame.height()}};
    std::optional<QPoint> best;
    bool bestCovers = true;
    qint64 bestOverlap = 0;
    for (const QPoint side : sides) {
        const QPoint at(std::max(area.left(), std::min(side.x(), area.right() + 1 - frame.width())),
                        std::max(area.top(), std::min(side.y(), area.bottom() + 1 - frame.height())));
        const QRect r(at, frame);
        const bool covers = std::any_of(buttons.begin(), buttons.end(), [&](const QRect& b) { return r.intersects(b); });
        const QRect common = r.intersected(there);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (!best || (bestCovers && !covers) || (covers == bestCovers && overlap < bestOverlap)) {
            best = at;
            bestCovers = covers;
            bestOverlap = overlap;
        }
    }
    return best;
}

} // namespace

// ---- the window ----

QtWindow::QtWindow(const WindowDesign& design, WindowEvents& events)
    : design_(design), beside_(widgetOf(design.beside)) {
    design_.beside = nullptr;
    const bool coversScreen = design.borderStyle == BorderStyle::None && design.windowState == WindowState::Maximized;
    auto* w = new WindowWidget(design, events, coversScreen);
    widget_ = w;
    w->setWindowFlags(windowFlags(design));
    w->setWindowTitle(titleText(design.caption));
    const QIcon icon = iconFromResource(design.iconResource);
    if (!icon.isNull()) w->setWindowIcon(icon);
    const QSize client(std::max(design.clientWidth, 1), std::max(design.clientHeight, 1));
    if (coversScreen) {
        if (QScreen* screen = screenFor()) w->setGeometry(screen->geometry());
        else w->resize(client);
    } else if (fixedSize(design.borderStyle) && design.windowState == WindowState::Normal) {
        w->setFixedSize(client);
    } else {
        w->resize(client);
    }
}

QtWindow::~QtWindow() {
    // The cast holds because the constructor alone sets widget_, and always to a WindowWidget.
    auto* w = static_cast<WindowWidget*>(widget_.data());
    if (!w) return;
    // Comes first, so that neither hide() nor an event still waiting for the widget reports to the
    // form.
    w->detach();
    // Deletion is deferred, so grabs are given back at once; otherwise a hidden window would go on
    // taking the input.
    if (QWidget::keyboardGrabber() == w) w->releaseKeyboard();
    if (QWidget::mouseGrabber() == w) w->releaseMouse();
    w->hide();
    w->deleteLater();
}

QWidget* QtWindow::widget() const { return widget_.data(); }

void QtWindow::setCaption(const std::string& caption) {
    if (widget_) widget_->setWindowTitle(titleText(caption));
}

void QtWindow::setVisible(bool visible) {
    auto* w = static_cast<WindowWidget*>(widget_.data());
    if (!w) return;
    if (!visible) {
        if (QWidget::keyboardGrabber() == w) w->releaseKeyboard();
        w->hide();
        return;
    }
    if (w->isVisible()) {
        // Shown again: it comes to the front.
        w->raise();
        w->activateWindow();
        return;
    }
    const bool first = !shownBefore_;
    shownBefore_ = true;
    if (w->coversScreen()) {
        // The whole screen, panels included. The geometry is set here as
        // well as the state: without a window manager nobody acts on the
        // state.
        if (QScreen* screen = screenFor()) w->setGeometry(screen->geometry());
        w->setWindowState(Qt::WindowFullScreen);
        w->show();
        w->takeKeyboard(false);
        return;
    }
    if (first && beside_ && beside_->isVisible()) {
        // The frame this window will have, taken to be that of the other.
        const QRect frame = beside_->frameGeometry(), inner = beside_->geometry();
        const QSize extra(frame.width() - inner.width(), frame.height() - inner.height());
        if (const auto at = placeBeside(beside_, w->size() + extra)) w->move(*at);
    } else if (first) {
        if (QScreen* screen = screenFor()) {
            const QRect area = screen->availableGeometry();
            w->move(area.x() + std::max(0, (area.width() - w->width()) / 2),
                    area.y() + std::max(0, (area.height() - w->height()) / 2));
        }
    }
    if (first) {
        if (design_.windowState == WindowState::Maximized) w->setWindowState(Qt::WindowMaximized);
        else if (design_.windowState == WindowState::Minimized) w->setWindowState(Qt::WindowMinimized);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

// Qt takes the order as pairs, so each widget is linked to the one before it. A peer without a
// widget is skipped and its neighbours are joined: A, none, C links A to C.
void QtWindow::setTabOrder(const std::vector<ControlPeer*>& order) {
    QWidget* previous = nullptr;
    for (ControlPeer* peer : order) {
        QWidget* w = widgetOf(peer);
        if (!w) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void QtWindow::focus(ControlPeer* peer) {
    if (QWidget* w = widgetOf(peer)) w->setFocus(Qt::OtherFocusReason);
}

PixelRect QtWindow::clientRect() const {
    if (!widget_) return {};
    // For a top-level widget geometry() is in screen coordinates and leaves out the frame and
    // title bar.
    const QRect g = widget_->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

QWidget* QtWindow::parentFor(ControlPeer* container) const {
    // A container that has no widget, or has lost it, falls back to the window, so the new control
    // still gets a parent.
    if (container)
        if (QWidget* w = widgetOf(container)) return w;
    return widget_.data();
}

std::unique_ptr<CaptionPeer> QtWindow::createButton(ControlPeer* container, ControlEvents& events) {
    return std::make_unique<ButtonPeer>(parentFor(container), events);
}

std::unique_ptr<CaptionPeer> QtWindow::createLabel(ControlPeer* container, bool autoSize, bool transparent) {
    return std::make_unique<LabelPeer>(parentFor(container), autoSize, transparent);
}

std::unique_ptr<CaptionPeer> QtWindow::createFrame(ControlPeer* container) {
    return std::make_unique<FramePeer>(parentFor(container));
}

std::unique_ptr<CheckBoxPeer> QtWindow::createCheckBox(ControlPeer* container, ControlEvents& events) {
    return std::make_unique<CheckBoxImpl>(parentFor(container), events);
}

std::unique_ptr<TextBoxPeer> QtWindow::createTextBox(ControlPeer* container, ControlEvents& events) {
    return std::make_unique<TextBoxImpl>(parentFor(container), events);
}

std::unique_ptr<ListPeer> QtWindow::createList(ControlPeer* container, ListStyle style, ControlEvents& events) {
    // A drop-down list has a widget and peer of its own; every other style shares ListImpl, with
    // Folders adding the indent and the Enter key.
    if (style == ListStyle::DropDown) return std::make_unique<DropDownImpl>(parentFor(container), events);
    return std::make_unique<ListImpl>(parentFor(container), style == ListStyle::Folders, events);
}

std::unique_ptr<ImagePeer> QtWindow::createImage(ControlPeer* container) {
    return std::make_unique<ImageImpl>(parentFor(container));
}

// ---- access for tests ----

QWidget* widgetOf(const ControlPeer* peer) {
    // ControlPeer and QtWidgetPeer are unrelated bases of the same object, so only dynamic_cast
    // can cross between them. A null peer, or one of another backend, gives null.
    const auto* own = dynamic_cast<const QtWidgetPeer*>(peer);
    return own ? own->widget() : nullptr;
}

QWidget* widgetOf(const WindowPeer* peer) {
    const auto* own = dynamic_cast<const QtWidgetPeer*>(peer);
    return own ? own->widget() : nullptr;
}

int picturesBeingDecoded() { return gPicturesPending.load(); }

} // namespace forms::qt
