/*
 * Provides the program's message boxes, file and colour dialogs, clipboard and desktop opening on
 * top of Qt. Dialogs() hands out one set: the one installed with SetDialogServices or, while none
 * is, the Qt set built on first use. The dialogs are given the active window as parent and block
 * until they are closed. Cancelling a file or colour dialog comes back as nullopt rather than an
 * empty value.
 */
#include "platform/qt/dialog_services.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QUrl>

#include "platform/paths.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/designed_widths.h"
#include "platform/text.h"

namespace kv::qtp {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::optional<std::string> Chosen(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

// The POSIX folder a dialog starts in ("" when the path maps to nothing).
QString StartFolder(const std::string& folder) {
    return Q(plat::ToPosixPath(folder));
}

// A message box at least as wide as its frame needs to show its caption
// whole: Qt sizes the box by its text and leaves too little room for the
// frame's icon and buttons, so that a short text would cut the caption.
class CaptionedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // Qt fixes the box's size whenever it is shown or laid out again.
    void showEvent(QShowEvent* event) override {
        // Widening comes second, since the base call would otherwise set the narrower size over
        // it.
        QMessageBox::showEvent(event);
        WidenForCaption();
    }
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange)
            WidenForCaption();
        return handled;
    }

private:
    void WidenForCaption() {
        const int width = TitleBarWidth(windowTitle());
        // The box is only ever made wider. Ending here once it is wide enough also stops a layout
        // request caused by the resize from starting another round.
        if (!isVisible() || this->width() >= width)
            return;
        // A wider box may wrap its text into fewer lines, so the height is asked for anew; where
        // height does not depend on width, the present one stays.
        const int height =
            layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : this->height();
        setFixedSize(width, height);
    }
};

class QtMessageBoxes : public MessageBoxes {
public:
    MsgResult Show(const std::string& text, const std::string& caption, MsgButtons buttons,
                   MsgIcon icon) override {
        CaptionedMessageBox box(QApplication::activeWindow());
        box.setText(Q(text));
        box.setWindowTitle(Q(caption.empty() ? std::string(kProgramCaption) : caption));
        box.setIcon(ToQtIcon(icon));
        // The answer when exec returns none of the buttons listed below: Cancel for the sets that
        // have that button, Ok for a lone Ok and No for Yes/No, so it belongs to the set the
        // caller asked for.
        MsgResult closed = MsgResult::Cancel;
        switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            closed = MsgResult::Ok;
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            closed = MsgResult::No;
            break;
        case MsgButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MsgButtons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok:
            return MsgResult::Ok;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Retry:
            return MsgResult::Retry;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        default:
            return closed;
        }
    }

private:
    static QMessageBox::Icon ToQtIcon(MsgIcon icon) {
        switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
        }
        return QMessageBox::NoIcon;
    }
};

class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                        const std::string& filter) override {
        return Chosen(QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(caption),
                                                   StartFolder(folder), Q(ToQtFileFilter(filter))));
    }
    std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder,
                                        const std::string& name,
                                        const std::string& filter) override {
        QString start = StartFolder(folder);
        if (!name.empty())
            start = start.isEmpty() ? Q(name) : start + "/" + Q(name);
        return Chosen(QFileDialog::getSaveFileName(QApplication::activeWindow(), Q(caption), start,
                                                   Q(ToQtFileFilter(filter))));
    }
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string& folder) override {
        return Chosen(QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(caption),
                                                        StartFolder(folder)));
    }
    std::optional<uint32_t> ChooseColour(uint32_t bgr_colour) override {
        // System colours are resolved for display, and the result is a plain colour: accepting
        // clBtnFace unchanged returns the palette's current RGB value, not the system index.
        QColor chosen = QColorDialog::getColor(ToQColor(bgr_colour), QApplication::activeWindow());
        if (!chosen.isValid())
            return std::nullopt;
        return FromQColor(chosen);
    }
};

class QtClipboard : public Clipboard {
public:
    std::string GetText() override { return QGuiApplication::clipboard()->text().toStdString(); }
    void SetText(const std::string& text) override {
        QGuiApplication::clipboard()->setText(Q(text));
    }
};

class QtShellOpener : public ShellOpener {
public:
    bool OpenFile(const std::string& path) override { return OpenLocal(path, false); }
    bool OpenFolder(const std::string& path) override { return OpenLocal(path, true); }
    bool OpenWebAddress(const std::string& url) override {
        QUrl address(Q(plat::Trim(url)), QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        // Only these three schemes go to the desktop; a "file" or "mailto" address returns false,
        // as does one that strict parsing rejects.
        if (!address.isValid() || (scheme != "http" && scheme != "https" && scheme != "ftp"))
            return false;
        return QDesktopServices::openUrl(address);
    }

private:
    static bool OpenLocal(const std::string& path, bool folder) {
        QFileInfo info(Q(plat::ToPosixPath(path)));
        // The kind must match: OpenFile refuses a folder and OpenFolder a file, besides paths that
        // do not exist.
        if (!info.exists() || info.isDir() != folder)
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
};

DialogServices& QtServices() {
    // Built on the first call and kept until the program ends. The set is declared last, so it is
    // destroyed before the four objects it was made from.
    static QtMessageBoxes boxes;
    static QtFileDialogs files;
    static QtClipboard clipboard;
    static QtShellOpener shell;
    static DialogServices services{boxes, files, clipboard, shell};
    return services;
}

// Null means the Qt set is in use. Nothing here deletes an installed set, so whoever installs one
// must keep it alive until it is replaced.
DialogServices* g_services = nullptr;

} // namespace

DialogServices& Dialogs() {
    return g_services ? *g_services : QtServices();
}

DialogServices* SetDialogServices(DialogServices* services) {
    // The earlier pointer, null for the Qt set, lets a caller put back what was there by passing
    // it in again.
    DialogServices* previous = g_services;
    g_services = services;
    return previous;
}

// Turns "Text|*.txt;*.log|All|*.*" into "Text (*.txt *.log);;All (*.*)". Bars separate names and
// patterns in turn, semicolons between patterns become blanks, and Qt's ";;" parts the entries.
std::string ToQtFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = filter.find('|', start);
        // The last part has no bar after it, so npos is passed on as the length and substr takes
        // the rest.
        parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // Splitting an empty text still yields one empty part; without this test it would become "
    // (*)".
    if (parts.size() == 1 && parts[0].empty())
        return {};
    std::string result;
    for (size_t i = 0; i < parts.size(); i += 2) {
        // A name with no pattern after it matches everything: "Text" becomes "Text (*)".
        std::string patterns = i + 1 < parts.size() ? parts[i + 1] : std::string("*");
        for (char& c : patterns) {
            if (c == ';')
                c = ' ';
        }
        if (!result.empty())
            result += ";;";
        result += plat::Trim(parts[i]) + " (" + plat::Trim(patterns) + ")";
    }
    return result;
}

} // namespace kv::qtp
