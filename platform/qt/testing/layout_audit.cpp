#include "platform/qt/layout_audit.h"

#include "platform/qt/wrapping_check_box.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QWidget>

namespace kv::qtp {
namespace {

bool InScrollArea(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != window;
         w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) != nullptr)
            return true;
    return false;
}

// Whether the control's text shows whole at its present size.
bool TextFits(const QWidget* control) {
    if (control->hasHeightForWidth() || qobject_cast<const WrappingCheckBox*>(control))
        return control->height() >= control->heightForWidth(control->width());
    return control->width() >= control->sizeHint().width();
}

bool ShowsText(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return !label->text().isEmpty();
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return !static_cast<const QAbstractButton*>(control)->text().isEmpty();
    return false;
}

} // namespace

std::vector<std::string> LayoutFaults(QWidget* window) {
    if (QLayout* layout = window->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents();
    std::vector<std::string> faults;
    const QRect inside = window->rect();
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window) || control->isWindow() || InScrollArea(control, window))
            continue;
        const std::string name = control->objectName().isEmpty()
                                     ? std::string(control->metaObject()->className())
                                     : control->objectName().toStdString();
        const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
        if (!inside.contains(at))
            faults.push_back(name + " reaches beyond the window");
        if (ShowsText(control) && !TextFits(control))
            faults.push_back(name + " cuts its text");
    }
    return faults;
}

} // namespace kv::qtp
