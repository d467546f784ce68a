/*
 * Keeps one builder of assignments per form name and runs it on the live window of that name. Both
 * ways of registering end in the same map, and ApplyLanguageToForm and AuditForm share Apply, so
 * an audit changes the window just as an ordinary apply does. Apply sets the window's font first,
 * then carries out the steps until one fails. The character set travels separately, as a dynamic
 * property that FormCharset reads back.
 */
#include "i18n/qt/form_language.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabBar>

#include <map>
#include <set>

#include "i18n/language_file.h"
#include "i18n/qt/form_registry.h"
#include "i18n/qt/property_adapters.h"
#include "platform/text.h"

namespace kv::i18nqt {
namespace {

constexpr int kDefaultCharset = 1;
constexpr const char* kCharsetProperty = "kvCharset";

// The map is a local static so that it exists at the first call, even when a registration runs
// during the static initialization of another source file.
std::map<std::string, std::function<std::vector<Assignment>()>>& Lists() {
    static std::map<std::string, std::function<std::vector<Assignment>()>> lists;
    return lists;
}

int LanguageCharset() {
    return plat::IsIntegerText(g_LanguageCharset) ? plat::StrToInt(g_LanguageCharset)
                                                  : kDefaultCharset;
}

void ApplyFontRule(QWidget* form) {
    form->setProperty(kCharsetProperty, LanguageCharset());
    // Starts from the window's present font, so an empty face keeps whatever face the previous
    // language set.
    form->setFont(LanguageFont(form->font(), g_LanguageFont, g_LanguageFontSize));
}

// Controls whose children are Qt's own parts (scroll buttons, view ports).
bool IsCompositeControl(const QObject* object) {
    return qobject_cast<const QTabBar*>(object) || qobject_cast<const QAbstractItemView*>(object) ||
           qobject_cast<const QComboBox*>(object) ||
           qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractButton*>(object);
}

// Every named control under the form that shows a text, in tree order,
// other windows and the inner parts of Qt's controls left out.
void CollectTextControls(QObject* parent, std::vector<QObject*>& found) {
    for (QObject* child : parent->children()) {
        if (qobject_cast<QDialog*>(child) || qobject_cast<QMainWindow*>(child))
            continue;
        const QString name = child->objectName();
        // Qt gives its inner parts names that start with "qt_". A control left out here is still
        // searched below, so an unnamed container does not hide its children.
        if (!name.isEmpty() && !name.startsWith("qt_") && ShowsText(child))
            found.push_back(child);
        if (!IsCompositeControl(child))
            CollectTextControls(child, found);
    }
}

// Runs the list of the name on its window; fills *audit when given.
void Apply(const std::string& name, FormAudit* audit) {
    auto list = Lists().find(name);
    QWidget* form = FindForm(name);
    if (list == Lists().end() || !form)
        return;
    std::vector<Assignment> assignments;
    try {
        assignments = list->second();
    } catch (...) {
        // A list that cannot be built applies nothing but the font.
    }
    // The font goes first because a later Font or HeaderFont step starts from the font its control
    // has by then.
    ApplyFontRule(form);
    if (audit)
        audit->applied = true;
    for (size_t i = 0; i < assignments.size(); ++i) {
        const Assignment& assignment = assignments[i];
        // Stands when FindControl returns nullptr; otherwise the adapter that fails replaces it
        // with its own reason.
        std::string why = "no such control";
        QObject* control = FindControl(form, assignment.control);
        bool done = false;
        try {
            // The test of `control` must come first, since ApplyAssignment uses the pointer
            // without checking it.
            done = control && ApplyAssignment(control, assignment, &why);
        } catch (...) {
            // An exception counts as a failed step and ends the list like any other failure,
            // instead of reaching the caller.
            why = "failed";
        }
        if (!done) {
            if (audit) {
                // Counted from 0: when the third step fails this is 2, and the two steps before it
                // stay applied.
                audit->failed = i;
                audit->failure = Describe(assignment) + ": " + why;
            }
            break;
        }
    }
    if (!audit)
        return;
    // Takes the names of the whole list, including steps after a failed one, so not_assigned shows
    // what the list leaves out and not what this run failed to reach.
    std::set<std::string> named;
    for (const Assignment& assignment : assignments)
        named.insert(assignment.control);
    std::vector<QObject*> controls;
    CollectTextControls(form, controls);
    for (QObject* control : controls) {
        std::string control_name = control->objectName().toStdString();
        if (!named.count(control_name))
            audit->not_assigned.push_back(control_name);
    }
}

} // namespace

bool RegisterFormAssignments(const std::string& name, std::vector<Assignment> list) {
    // The lambda returns a copy at each call, so the stored list can be applied again and again.
    return RegisterFormAssignments(name, [list = std::move(list)] { return list; });
}

bool RegisterFormAssignments(const std::string& name,
                             std::function<std::vector<Assignment>()> build) {
    Lists()[name] = std::move(build);
    return true;
}

bool HasFormAssignments(const std::string& name) {
    return Lists().count(name) > 0;
}

void ApplyLanguageToForm(const std::string& name) {
    Apply(name, nullptr);
}

int FormCharset(const QWidget* form) {
    QVariant charset = form ? form->property(kCharsetProperty) : QVariant();
    // A null form and a window that never had a language applied both give the default of 1.
    return charset.isValid() ? charset.toInt() : kDefaultCharset;
}

FormAudit AuditForm(const std::string& name) {
    FormAudit audit;
    Apply(name, &audit);
    return audit;
}

} // namespace kv::i18nqt
