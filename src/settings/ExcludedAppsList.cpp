/*
 * Shows the excluded identifiers as a scrolling list whose rows each carry a painted "Remove"
 * button. The model holds the identifiers, and the delegate paints the button and recognises
 * clicks on it, so no button widget exists per row. Clicks reach removeRow through the delegate,
 * Delete and Backspace through the view, and removeRow passes the identifier to the handler given
 * at construction. Nothing here drops the row in response: the list changes when its owner calls
 * setIDs.
 */
#include "settings/ExcludedAppsList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace lumenveil {
namespace {

// Rows the list shows before it scrolls: a handful of apps fit without a scroll bar.
constexpr int kVisibleRows = 6;
// Characters kept at each end of an identifier too long to be one (a real one has a few dozen).
constexpr std::size_t kShownEnd = 100;

QString removeText() {
    return QStringLiteral("Remove");
}

// Painting, hit testing and removeButtonRect all take the button's place from here, so the drawn
// and the clickable area agree. The button sits at the right edge: in a row spanning x 0 to 199, a
// button 60 wide starts at 199 - 60 + 1 = 140. It is centred vertically and cut to the row's
// height.
QRect buttonRect(const QStyle* style, const QStyleOptionViewItem& option, const QWidget* widget) {
    QStyleOptionButton button;
    button.text = removeText();
    button.fontMetrics = option.fontMetrics;
    const QSize textSize = option.fontMetrics.size(Qt::TextShowMnemonic, button.text);
    const QSize size = style->sizeFromContents(QStyle::CT_PushButton, &button, textSize, widget);
    const int height = std::min(size.height(), option.rect.height());
    return QRect(option.rect.right() - size.width() + 1,
                 option.rect.top() + (option.rect.height() - height) / 2, size.width(), height);
}

// Paints a row's identifier and its button, and turns a click on the button into a removal.
class ExcludedAppDelegate final : public QStyledItemDelegate {
public:
    ExcludedAppDelegate(std::function<void(int)> remove, QObject* parent)
        : QStyledItemDelegate(parent)
        , remove_(std::move(remove)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect button = buttonRect(style, option, widget);
        // The text stops short of the button and is elided there.
        item.rect.setRight(button.left() - 6);
        item.textElideMode = Qt::ElideMiddle;
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        QStyleOptionButton push;
        push.rect = button;
        push.text = removeText();
        push.state = QStyle::State_Enabled | QStyle::State_Raised;
        // The row remembered by editorEvent at the press is drawn sunken until the release clears
        // it.
        if (pressedRow_ == index.row()) {
            push.state |= QStyle::State_Sunken;
        }
        style->drawControl(QStyle::CE_PushButton, &push, painter, widget);
    }

    // A row is at least as tall as its button; otherwise buttonRect would squeeze the button into
    // the text's height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionButton button;
        button.text = removeText();
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QSize buttonSize = style->sizeFromContents(
            QStyle::CT_PushButton, &button,
            option.fontMetrics.size(Qt::TextShowMnemonic, button.text), widget);
        size.setHeight(std::max(size.height(), buttonSize.height()));
        return size;
    }

    // A removal needs a left press and a left release on the button of the same row: pressing on
    // row 2 and releasing on row 3 removes nothing. Returning true marks the event as handled by
    // the button.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonRelease) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton =
            mouse->button() == Qt::LeftButton &&
            buttonRect(style, option, widget).contains(mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            pressedRow_ = onButton ? index.row() : -1;
            return onButton;
        }
        const bool clicked = onButton && pressedRow_ == index.row();
        // Cleared before the handler runs, because the removal may shift the rows and the
        // remembered number would then mean another one.
        pressedRow_ = -1;
        if (clicked) {
            remove_(index.row());
        }
        return onButton;
    }

private:
    std::function<void(int)> remove_;
    int pressedRow_ = -1;
};

} // namespace

// Lengths are counted in bytes. Up to 201 bytes the text stays whole, since two ends of 100 and an
// ellipsis would be no shorter; from 202 on the middle is cut out.
QString shownExcludedID(const std::string& id) {
    if (id.size() <= 2 * kShownEnd + 1) {
        return QString::fromStdString(id);
    }
    // Cut at character boundaries: a UTF-8 continuation byte never starts or ends a piece.
    std::size_t head = kShownEnd;
    // If byte 100 lies inside a character, the cut moves back to that character's first byte, so
    // the whole character is left out. The tail's cut moves forward for the same reason.
    while (head > 0 && (static_cast<unsigned char>(id[head]) & 0xC0) == 0x80) {
        --head;
    }
    std::size_t tail = id.size() - kShownEnd;
    while (tail < id.size() && (static_cast<unsigned char>(id[tail]) & 0xC0) == 0x80) {
        ++tail;
    }
    return QString::fromUtf8(id.data(), static_cast<qsizetype>(head)) + QChar(0x2026) +
           QString::fromUtf8(id.data() + tail, static_cast<qsizetype>(id.size() - tail));
}

// Going from a,b,c,d to a,x,c,d gives head 1 and tail 2, so row 1 is removed and a new row 1
// inserted while the other rows keep their place in the view.
void ExcludedAppsModel::setIDs(std::vector<std::string> ids) {
    // The rows both lists share at their start and at their end stay; only the middle of the
    // old list is removed and the middle of the new one inserted.
    const std::size_t oldSize = ids_.size();
    const std::size_t newSize = ids.size();
    std::size_t head = 0;
    while (head < oldSize && head < newSize && ids_[head] == ids[head]) {
        ++head;
    }
    std::size_t tail = 0;
    // The tail may only use what the head left over. From a,a to a the head takes 1 and the tail
    // 0, so one row goes; without the limit the same entry would count twice and nothing would be
    // removed.
    while (tail < oldSize - head && tail < newSize - head &&
           ids_[oldSize - 1 - tail] == ids[newSize - 1 - tail]) {
        ++tail;
    }
    const int first = static_cast<int>(head);
    // Qt's row ranges include their last row, so an empty middle has no valid range and must be
    // skipped.
    if (oldSize - head - tail > 0) {
        beginRemoveRows(QModelIndex(), first, static_cast<int>(oldSize - tail) - 1);
        ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(head),
                   ids_.end() - static_cast<std::ptrdiff_t>(tail));
        endRemoveRows();
    }
    // After the removal, position head is the seam between the kept start and the kept end, which
    // is where the new middle belongs.
    if (newSize - head - tail > 0) {
        beginInsertRows(QModelIndex(), first, static_cast<int>(newSize - tail) - 1);
        ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(head),
                    std::make_move_iterator(ids.begin() + static_cast<std::ptrdiff_t>(head)),
                    std::make_move_iterator(ids.end() - static_cast<std::ptrdiff_t>(tail)));
        endInsertRows();
    }
}

int ExcludedAppsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QVariant ExcludedAppsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(ids_.size())) {
        return {};
    }
    const std::string& id = ids_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return shownExcludedID(id);
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("Press Delete to remove it");
    default:
        return {};
    }
}

ExcludedAppsList::ExcludedAppsList(RemoveHandler remove, QWidget* parent)
    : QListView(parent)
    , model_(new ExcludedAppsModel(this))
    , remove_(std::move(remove)) {
    setObjectName(QStringLiteral("settings.exclude.list"));
    setAccessibleName(QStringLiteral("Excluded apps"));
    setModel(model_);
    setItemDelegate(new ExcludedAppDelegate([this](int row) { removeRow(row); }, this));
    // Every row is as tall as the first: the view never measures the others.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    // The height is fixed to sizeHint, so a change in the number of visible rows has to be
    // announced with updateGeometry.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The layout is disturbed only if the height changes: from 8 to 7 entries both show 6 rows, from 6
// to 5 the list shrinks.
void ExcludedAppsList::setIDs(std::vector<std::string> ids) {
    const auto before = model_->ids().size();
    model_->setIDs(std::move(ids));
    if (std::min<std::size_t>(before, kVisibleRows) !=
        std::min<std::size_t>(model_->ids().size(), kVisibleRows)) {
        updateGeometry();
    }
}

// Room for one to six rows plus the frame: ten entries with rows of 24 and a frame of 1 give 6 *
// 24 + 2 = 146. An empty list has no row to measure and uses the font's height.
QSize ExcludedAppsList::sizeHint() const {
    const int rows = std::clamp(static_cast<int>(model_->ids().size()), 1, kVisibleRows);
    const int rowHeight = model_->ids().empty() ? fontMetrics().height() : sizeHintForRow(0);
    return QSize(QListView::sizeHint().width(), rows * rowHeight + 2 * frameWidth());
}

QRect ExcludedAppsList::removeButtonRect(int row) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(model_->index(row));
    return buttonRect(style(), option, this);
}

void ExcludedAppsList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        currentIndex().isValid()) {
        removeRow(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void ExcludedAppsList::removeRow(int row) {
    if (row >= 0 && row < static_cast<int>(model_->ids().size())) {
        // A copy: the removal rewrites the list this refers to.
        const std::string id = model_->ids()[static_cast<std::size_t>(row)];
        remove_(id);
    }
}

} // namespace lumenveil
