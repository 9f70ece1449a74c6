#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/DecodeAnswer.h"
#include "foundation/WStr.h"
#include "platform/HelperProcess.h"
#include "platform/TThread.h"
#include "review/FormThreadList.h"

class TfrmEditor;

// Prepares one picture for the preview pane: the helper process pelmora-decode decodes the file with FreeImage,
// scales it to the picture control's height and encodes it as PNG, under a memory and a time limit; this thread
// waits for it and hands the PNG to the window on the main thread. One thread per request; a newer request sets
// the older thread's Terminated flag, which DeliverImage reads on the main thread, so a superseded thread never
// delivers, and ends its helper (Abandon). A picture the helper cannot prepare within its limits, or that ends
// it, delivers nothing, as a damaged one.
class TRescaleImageThread : public TThread
{
public:
    explicit TRescaleImageThread(TfrmEditor* form);

    // A header claiming more pixels, or a longer side, is refused with a message in place of the picture.
    static constexpr std::uint64_t MaxPixels = decode::maxPixels;
    static constexpr unsigned MaxWidthOrHeight = decode::maxWidthOrHeight;
    // The longest side a prepared picture gets: a landscape picture's TargetSize grows with its ratio of width to
    // height (65,536 for a picture of 65,536 x 1).
    static constexpr std::int32_t MaxSide = decode::maxSide;

    // How long the helper may take; a picture not prepared by then is not shown. Main thread, before Resume.
    static inline std::chrono::seconds TimeLimit = decode::timeLimit;

    // Main thread: tells the thread to stop (Terminate) and ends its helper process at once, if one runs.
    void Abandon();

    // Written by the main thread before Resume, read by the worker afterwards.
    WStr PicturePath;
    std::int32_t TargetSize = 0; // the control's client height; widened for landscape pictures
    // The helper's PNG bytes; filled and freed by the worker, which decodes them into Image.
    QByteArray Stream;
    // The picture to show; filled by the worker, taken by DeliverImage while the worker waits. Null when the
    // helper's PNG does not decode.
    QImage Image;
    // The window the picture goes to. Main thread only; null once the window is going away, which turns the
    // synchronised steps into nothing.
    TfrmEditor* Form;
    // Set when the thread was told to stop before it began decoding, and so decoded nothing.
    bool Skipped = false;
    // The size a refused picture's header claims.
    QSize RefusedSize;
    // The helper's largest resident memory as it reported it, KiB; 0 when none answered. Read once the body ended.
    long HelperPeakKiB = 0;

protected:
    void Execute() override;

private:
    enum class TDecoded
    {
        Picture,  // Image holds the picture (null when the helper's PNG did not decode)
        TooLarge, // refused by its header's size
        Nothing   // not a picture, damaged, not a regular file, or skipped
    };
    // Worker: has the helper decode, scale and encode into Stream, then decodes that into Image.
    TDecoded Decode();
    void DecodeStream();
    platform::HelperProcess Helper;
    const std::chrono::seconds Limit; // TimeLimit when the thread was made
    // Main thread, through Synchronize.
    void ShowRescaling();
    void HideRescaling();
    void ShowTooLarge();
    void DeliverImage();
};

// The picture threads of one window; when it goes, their helpers are ended before the threads are waited for.
using TRescaleThreadList = TFormThreadList<TRescaleImageThread>;
