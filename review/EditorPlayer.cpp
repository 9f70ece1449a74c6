// The sound player of the preview pane: one stream of the audio library at a time, play and pause, stop, a
// position slider moved by a 250 ms timer and a volume slider. Main thread only; the library plays on threads
// of its own.
#include "audio/Bass.h"
#include "review/EditorForm.h"

void TfrmEditor::PlaySoundPreview(const WStr& Path)
{
    if (PlayerStream != 0) {
        cmdStopClick();
        BASS_StreamFree(PlayerStream);
        PlayerStream = 0;
    }
    SoundOpen = new TSoundOpenThread(this, Path);
    SoundOpenThreads.Add(SoundOpen);
    SoundOpen->Resume();
}

void TfrmEditor::SoundOpened(std::uint32_t Stream)
{
    SoundOpen = nullptr;
    PlayerStream = Stream;
    if (PlayerStream != 0) {
        PlayerLength = BASS_ChannelGetLength(PlayerStream, BASS_POS_BYTE);
        // A failed play disabled Stop; a sound that opens makes it usable again.
        cmdStop->setEnabled(true);
        tmrPlay->start();
        cmdPlayClick();
    } else {
        lblStatus->setText(QStringLiteral("Unsupported sound format"));
    }
}

void TfrmEditor::cmdPlayClick()
{
    if (PlayerStream == 0)
        return;
    cmdPlayImageIndex = cmdPlayImageIndex == 0 ? 1 : 0;
    if (cmdPlayImageIndex == 0) {
        BASS_ChannelPause(PlayerStream);
        tmrPlay->stop();
        lblStatus->setText(QStringLiteral("Paused"));
    } else if (BASS_ChannelPlay(PlayerStream, false)) {
        tmrPlay->start();
        lblStatus->setText(QStringLiteral("Playing"));
    } else {
        cmdStop->setEnabled(false);
        cmdPlayImageIndex = 0;
        lblStatus->setText(QStringLiteral("Unsupported sound format"));
    }
    cmdPlay->setIcon(imlPlayer[cmdPlayImageIndex]);
    cmdPlay->repaint();
}

void TfrmEditor::cmdStopClick()
{
    // A sound still being opened will not play: it is freed when it arrives.
    SoundOpen = nullptr;
    BASS_ChannelStop(PlayerStream);
    BASS_ChannelSetPosition(PlayerStream, 0, BASS_POS_BYTE);
    cmdPlayImageIndex = 0;
    cmdPlay->setIcon(imlPlayer[0]);
    tmrPlay->stop();
    tbPlayerPos->setValue(0);
    lblStatus->setText(QStringLiteral("Stopped"));
}

void TfrmEditor::tmrPlayTimer()
{
    // No stream (the slider was released before any sound opened) or a sound of no length: nothing to follow.
    if (PlayerStream == 0 || PlayerLength == 0) {
        tmrPlay->stop();
        return;
    }
    const std::uint64_t position = BASS_ChannelGetPosition(PlayerStream, BASS_POS_BYTE);
    if (position > PlayerLength) { // the library's failure value
        tmrPlay->stop();
        return;
    }
    tbPlayerPos->setValue(static_cast<int>(position * 1000 / PlayerLength));
    if (tbPlayerPos->value() == 1000)
        tmrPlay->stop();
}

void TfrmEditor::tbPlayerPosMouseDown()
{
    tmrPlay->stop();
}

void TfrmEditor::tbPlayerPosMouseUp()
{
    const std::int64_t position =
        static_cast<std::int64_t>(tbPlayerPos->value()) * static_cast<std::int64_t>(PlayerLength) / 1000;
    BASS_ChannelSetPosition(PlayerStream, static_cast<std::uint64_t>(position), BASS_POS_BYTE);
    tmrPlay->start();
}

void TfrmEditor::tbVolumeMouseUp()
{
    BASS_SetVolume(static_cast<float>(tbVolume->value() * 0.01));
}
