#include "review/SoundOpen.h"

#include "audio/Bass.h"
#include "review/EditorForm.h"

TSoundOpenThread::TSoundOpenThread(TfrmEditor* form, const WStr& path) : Form(form), Path(path)
{
}

void TSoundOpenThread::Execute()
{
    Stream = BASS_StreamCreateFile(false, Path.Buffer, 0, 0, BASS_UNICODE);
    Synchronize([this] { Deliver(); });
    // The program is ending, or the window went away, before the stream was handed over.
    if (Stream != 0)
        BASS_StreamFree(Stream);
}

void TSoundOpenThread::Deliver()
{
    if (!Form || Form->SoundOpen != this)
        return;
    const std::uint32_t stream = Stream;
    Stream = 0;
    Form->SoundOpened(stream);
}
