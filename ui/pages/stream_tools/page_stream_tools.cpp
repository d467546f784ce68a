/*
 * Builds the stream-tools page as one vertical splitter with the file list on top, the settings in
 * the middle and the memo below. No behaviour is attached here: the commands find these controls
 * later by the object names given to them, so a renamed control loses its command or its setting.
 * Qt parents own the widgets, and the returned page belongs to the window.
 */
#include "ui/pages/stream_tools/page_stream_tools.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <climits>

#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"
#include "ui/pages/stream_tools/stream_tools_texts.h"

namespace kv::ui::layout {

namespace {

namespace T = stream_tools_texts;

// The range is set first because a spin box starts with a maximum of 99 and would cut a larger
// value down to it.
QSpinBox* Spin(QWidget* parent, const char* name, int value) {
    auto* spin = Named<QSpinBox>(parent, name);
    spin->setRange(0, INT_MAX);
    spin->setValue(value);
    // Wide enough for INT_MAX in the current font, with 40 pixels more for the arrows and the
    // frame.
    spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("2147483647")) + 40);
    return spin;
}

// Works for any widget class with a setText taking a QString, here the check boxes, radio buttons
// and push or tool buttons. Captions are read as UTF-8.
template <class W> W* Captioned(QWidget* parent, const char* name, const char* caption) {
    auto* widget = Named<W>(parent, name);
    widget->setText(QString::fromUtf8(caption));
    return widget;
}

// Labels get no object name, unlike the other controls. The parent owns them.
QLabel* Label(QWidget* parent, const char* caption) {
    return new QLabel(QString::fromUtf8(caption), parent);
}

// Lays the settings out in three rows over columns 0 to 6. The start values set here are what a
// run uses until the user changes them.
QWidget* BuildSettings(QWidget* page) {
    auto* panel = Named<QWidget>(page, "MmsToolsSettingsPanel");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);

    grid->addWidget(Label(panel, T::kPacketsToAnalyse), 0, 0);
    grid->addWidget(Spin(panel, "DispPacketQuan", 99), 0, 1);
    grid->addWidget(Label(panel, T::kBytesShown), 0, 2);
    grid->addWidget(Spin(panel, "DispByteQuan", 10), 0, 3);
    auto* display = Captioned<QCheckBox>(panel, "DisplayDataCheck", "Display Data");
    display->setChecked(true);
    grid->addWidget(display, 0, 4);
    auto* modes = new QHBoxLayout;
    // The three radio buttons exclude each other because they share the panel as parent; the
    // layout they sit in plays no part in that.
    auto* both = Captioned<QRadioButton>(panel, "DispMode1", "Both");
    both->setChecked(true);
    modes->addWidget(both);
    modes->addWidget(Captioned<QRadioButton>(panel, "DispMode2", "Audio"));
    modes->addWidget(Captioned<QRadioButton>(panel, "DispMode3", "Video"));
    modes->addStretch(1);
    // Spans columns 5 and 6, which hold separate controls in the next two rows.
    grid->addLayout(modes, 0, 5, 1, 2);

    grid->addWidget(Label(panel, T::kRangeFrom), 1, 0);
    grid->addWidget(Spin(panel, "CutStartTime", 0), 1, 1);
    grid->addWidget(Label(panel, T::kRangeTo), 1, 2);
    grid->addWidget(Spin(panel, "CutEndTime", 0), 1, 3);
    grid->addWidget(Captioned<QCheckBox>(panel, "AnalysisFromToCheck", T::kWithinRange), 1, 4);
    grid->addWidget(Captioned<QCheckBox>(panel, "checkdispalldata", T::kShowAllData), 1, 5);
    grid->addWidget(Captioned<QCheckBox>(panel, "CheckKeyFrame", "CheckKeyFrame"), 1, 6);

    grid->addWidget(Label(panel, T::kCutFile), 2, 0);
    auto* cutFile = new QHBoxLayout;
    cutFile->addWidget(Named<QLineEdit>(panel, "CutToFileName"), 1);
    cutFile->addWidget(Captioned<QToolButton>(panel, "CutToFileNameBrowse", T::kBrowse));
    // The name field and its browse button share columns 1 to 4, so the field can be much longer
    // than a spin box.
    grid->addLayout(cutFile, 2, 1, 1, 4);
    grid->addWidget(Captioned<QCheckBox>(panel, "CheckReadIndex", "read index"), 2, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Captioned<QPushButton>(panel, "ButtCut", "Cut"));
    buttons->addWidget(Captioned<QPushButton>(panel, "Button5", "Clear"));
    buttons->addWidget(Captioned<QPushButton>(panel, "Button3", "load"));
    grid->addLayout(buttons, 2, 6);
    // Column 7 is empty and takes the spare width, which keeps the controls together on the left.
    grid->setColumnStretch(7, 1);
    return panel;
}

} // namespace

QWidget* BuildStreamToolsPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "MmsToolsPanel");
    auto* box = EdgeBox(page);
    auto* split = Named<QSplitter>(page, "MmsToolsSplitter");
    split->setOrientation(Qt::Vertical);
    QTreeView* files = Tree(split, "MMSFilesVST", 4);
    // A file row can get header nodes as children after a RealMedia analysis, and the expanders
    // make them reachable.
    files->setRootIsDecorated(true);
    // The cast is unchecked: it relies on Tree giving the view a QStandardItemModel, and the
    // commands rely on the same.
    auto* model = static_cast<QStandardItemModel*>(files->model());
    model->setHorizontalHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Packets Count"),
                                      QStringLiteral("Packet Size"), QStringLiteral("Status")});
    files->header()->setStretchLastSection(true);
    files->setColumnWidth(0, 420);
    files->setColumnWidth(1, 110);
    files->setColumnWidth(2, 100);
    // Several rows may be selected. The analysis commands then take one of them, while the joining
    // command looks at all.
    files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QMenu* popup = PopupMenu(window, "PMMmsTools", {});
    // The names N17 and RTSP1 are what the commands connect to, so they matter more than the
    // captions.
    AddItem(popup, "N17", T::kAnalyseMms);
    AddItem(popup, "RTSP1", T::kAnalyseRtsp);
    AttachPopupMenu(files, popup);
    split->addWidget(files);
    split->addWidget(BuildSettings(split));
    auto* memo = Named<QPlainTextEdit>(split, "MmsToolsMemo");
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    split->addWidget(memo);
    split->setStretchFactor(0, 2);
    // With factor 0 the settings keep their height when the page grows, and the list and the memo
    // share the gain.
    split->setStretchFactor(1, 0);
    split->setStretchFactor(2, 3);
    box->addWidget(split, 1);
    return page;
}

} // namespace kv::ui::layout
