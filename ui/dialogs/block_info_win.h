// TBlockInfoWin: the block map's legend (its pictures of a downloaded
// block, an empty block and a connection's current place) and the block
// size, the bytes one cell of the map stands for, in KB.  OK (or Enter in
// the spin) sets BlockSize and writes [General] BlockSize when kv.ini
// exists; the texts are the form's own.
//
// Made at start-up, modal to the main window.  User-interface thread only.
#pragma once

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QSpinBox;

namespace kv::dialogs {

// The block map's cell pictures the legend shows.
struct BlockLegendPictures {
    QImage Done;    // blue
    QImage Empty;   // grey
    QImage Current; // red
};
// Set by the block map when it is built; the legend shows them from its
// next showing on.
void SetBlockLegendPictures(const BlockLegendPictures& pictures);

class TBlockInfoWin : public QDialog {
    Q_OBJECT
public:
    explicit TBlockInfoWin(QWidget* parent = nullptr);

    void FormShow();
    void ButtOKClick();
    void ButtCloseClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* done_;
    QLabel* empty_;
    QLabel* current_;
    QSpinBox* blockSize_;
    QPushButton* ok_;
    QPushButton* close_;
};

} // namespace kv::dialogs
