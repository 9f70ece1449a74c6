#pragma once

#include <QByteArray>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/WStr.h"
#include "platform/TThread.h"
#include "review/FormThreadList.h"

class TfrmEditor;

// Prepares one picture for the preview pane: decodes the file with FreeImage, scales it to the picture
// control's height and encodes it as PNG on its own thread, then hands the PNG to the window on the main
// thread. One thread per request; a newer request only sets the older thread's Terminated flag, which
// DeliverImage reads on the main thread, so a superseded thread never delivers.
class TRescaleImageThread : public TThread
{
public:
    explicit TRescaleImageThread(TfrmEditor* form);

    // The most pixels, and the longest side, a picture may have to be decoded: a 100-megapixel photo still shows,
    // a header claiming more is refused before any pixel memory is taken, with a message in place of the picture.
    // Scaling down takes memory in proportion to the longer side (FreeImage's filter weights: 320 MB for a side of
    // 20,000,000 pixels), hence the bound on the side.
    static constexpr std::uint64_t MaxPixels = 128ull << 20;
    static constexpr unsigned MaxWidthOrHeight = 65536;
    // The longest side a prepared picture gets: a landscape picture's TargetSize grows with its ratio of width to
    // height (65,536 for a picture of 65,536 x 1).
    static constexpr std::int32_t MaxSide = 8192;

    // Written by the main thread before Resume, read by the worker afterwards.
    WStr PicturePath;
    std::int32_t TargetSize = 0; // the control's client height; widened for landscape pictures
    // The PNG bytes; filled by the worker, read by DeliverImage while the worker waits, freed by the worker.
    QByteArray Stream;
    // The window the picture goes to. Main thread only; null once the window is going away, which turns the
    // synchronised steps into nothing.
    TfrmEditor* Form;
    // Set when the thread was told to stop before it began decoding, and so decoded nothing.
    bool Skipped = false;
    // The size a refused picture's header claims.
    QSize RefusedSize;

protected:
    void Execute() override;

private:
    enum class TDecoded
    {
        Picture,  // Stream holds the PNG
        TooLarge, // refused by its header's size
        Nothing   // not a picture, damaged, not a regular file, or skipped
    };
    // Worker: decodes, scales and encodes into Stream.
    TDecoded Decode();
    // Main thread, through Synchronize.
    void ShowRescaling();
    void HideRescaling();
    void ShowTooLarge();
    void DeliverImage();
};

// The picture threads of one window.
using TRescaleThreadList = TFormThreadList<TRescaleImageThread>;
