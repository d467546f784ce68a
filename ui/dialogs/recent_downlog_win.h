// TDispRecentDownlog: the dialog of recently finished downloads.  Nothing
// fills its list; Go is enabled while one row is selected and, like the
// redisplay button, does nothing.  Keeps the texts of its form.
#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace kv::ui {

class TDispRecentDownlog : public QDialog {
    Q_OBJECT
public:
    explicit TDispRecentDownlog(QWidget* parent = nullptr);

protected:
    void done(int result) override;

private:
    QTreeWidget* list_;
    QPushButton* go_;
};

} // namespace kv::ui
