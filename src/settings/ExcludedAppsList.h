#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

namespace lumenveil {

// The excluded applications as rows of a list model. A new list changes only the rows that
// differ, so a long list costs what changed, not what it holds.
class ExcludedAppsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setIDs(std::vector<std::string> ids);
    const std::vector<std::string>& ids() const { return ids_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::string> ids_;
};

// The identifier shown for a row: very long ones keep their two ends around an ellipsis, so
// that no row ever lays out a megabyte of text.
QString shownExcludedID(const std::string& id);

// The list on the General page: each row the identifier as plain text and a "Remove" button
// drawn by the delegate; only the rows on screen are ever painted. Delete or Backspace removes
// the current row, for those who use the keyboard or a screen reader.
class ExcludedAppsList final : public QListView {
    Q_OBJECT
public:
    // Runs with the identifier of the row whose button was pressed.
    using RemoveHandler = std::function<void(const std::string&)>;

    ExcludedAppsList(RemoveHandler remove, QWidget* parent = nullptr);

    void setIDs(std::vector<std::string> ids);
    const std::vector<std::string>& ids() const { return model_->ids(); }
    // Where a row's "Remove" button lies, in the viewport's coordinates.
    QRect removeButtonRect(int row) const;

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void removeRow(int row);

    ExcludedAppsModel* model_;
    RemoveHandler remove_;
};

} // namespace lumenveil
