#pragma once

#include <cstdint>

#include "foundation/WStr.h"
#include "platform/TThread.h"
#include "review/FormThreadList.h"

class TfrmEditor;

// Opens one sound file for the player off the window's thread: reading a file (a slow disk, a damaged or hostile
// file) never holds the window up. The opened stream (0 when the file does not open) goes to the window on the
// main thread; when the window has asked for another sound or stopped the player meanwhile, the stream is freed.
class TSoundOpenThread : public TThread
{
public:
    TSoundOpenThread(TfrmEditor* form, const WStr& path);

    // The window the stream goes to. Main thread only; null once the window is going away.
    TfrmEditor* Form;

protected:
    void Execute() override;

private:
    const WStr Path;
    std::uint32_t Stream = 0;
    void Deliver(); // main thread
};

using TSoundOpenThreadList = TFormThreadList<TSoundOpenThread>;
