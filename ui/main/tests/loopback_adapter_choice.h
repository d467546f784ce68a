// The adapter selection dialog (SelectAdapterWin) as the Analysis page's
// tests answer it: lo chosen when it is listed, then OK.
#pragma once

#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

namespace kv::test {

inline void ChooseLoopbackAdapter(QWidget* select) {
    auto* list = select->findChild<QTreeWidget*>(QStringLiteral("AdapterList"));
    const auto found = list->findItems(QStringLiteral("lo"), Qt::MatchExactly, 0);
    if (!found.isEmpty())
        list->setCurrentItem(found.front());
    select->findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
}

} // namespace kv::test
