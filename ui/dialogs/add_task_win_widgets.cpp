/*
 * Builds the button row that task dialogs share and shows plain messages through the platform's
 * dialog services.
 */
#include "ui/dialogs/add_task_win_widgets.h"

#include <QHBoxLayout>

#include "platform/qt/dialog_services.h"

namespace kv::dialogs {

std::pair<QPushButton*, QPushButton*> AddButtonRow(QBoxLayout* layout, const char* acceptName,
                                                   const char* acceptText, const char* closeName,
                                                   const char* closeText) {
    auto* row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes both buttons to the right.
    row->addStretch(1);
    auto* accept = Named(new QPushButton(QString::fromLatin1(acceptText)), acceptName);
    auto* close = Named(new QPushButton(QString::fromLatin1(closeText)), closeName);
    row->addWidget(accept);
    row->addWidget(close);
    // The row passes to the given layout, so callers must not delete it.
    layout->addLayout(row);
    return {accept, close};
}

void ShowPlainMessage(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::None);
}

} // namespace kv::dialogs
