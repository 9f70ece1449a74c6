// The sound player on real sound files through the audio library's silent output: play and pause, stop, the
// position slider and its timer, seeking and volume by the sliders, sounds that do not open.
#include <QStyleOptionSlider>
#include <sys/stat.h>

#include "audio/Bass.h"
#include "tests/audio/SoundFiles.h"
#include "tests/review/PreviewFixture.h"

namespace {

constexpr std::uint64_t Failed = ~0ull;

// Positions are read in bytes rather than seconds, so the checks compare directly against byte
// counts such as PlayerLength and 500,000.
std::uint64_t Position(std::uint32_t stream)
{
    return BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
}

// A press and a release of the left button on a slider's handle, moved to value in between as a drag does.
void DragSlider(QSlider* slider, int value)
{
    // The option is filled the way the slider fills it for painting, so subControlRect returns
    // where the handle is drawn right now. A press elsewhere on the groove would not grab the
    // handle.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // The press grabs the handle, the setValue while it is held stands for the drag, and the
    // release at the same point ends it. For tbPlayerPos a value of 500 out of 1000 should seek a
    // 1,000,000-byte stream to byte 500,000.
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    slider->setValue(value);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center());
}

// Every test here starts from one group of five rows: a text file, a MIDI file, a damaged wave,
// and two playable waves.
class Player : public PreviewWindow
{
protected:
    QString Tone, Second, Damaged, Midi, Text;

    void SetUp() override
    {
        PreviewWindow::SetUp();
        Tone = PathOf("tone.wav");
        Second = PathOf("second.wav");
        Damaged = PathOf("damaged.wav");
        Midi = PathOf("song.mid");
        Text = PathOf("notes.txt");
        // 250,000 frames of 44.1 kHz stereo: a stream of exactly 1,000,000 bytes, 5.7 seconds.
        ASSERT_TRUE(SoundFiles::writeWav(Tone.toStdString(), 44100, 2, 250000));
        // The output runs at 44.1 kHz stereo, so these 50,000 mono frames come out as 400,000
        // bytes rather than 100,000.
        ASSERT_TRUE(SoundFiles::writeWav(Second.toStdString(), 22050, 1, 50000));
        // The file starts like a wave file, but the audio library cannot open it as one.
        Write(Damaged, QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + QByteArray(64, '\x7f'));
        // A standard MIDI file: header chunk and one track with a note.
        Write(Midi, QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60"
                               "MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\0\0\xff\x2f\0",
                               34));
        // The text file gives a row whose preview is not the player, for the tests that leave the
        // player.
        Write(Text, "words");
        // All five files share group 1 with a record size of 10, so Show selects this group and
        // lists its files.
        AddGroup(1, {Text, Midi, Damaged, Second, Tone}, 10);
        Show();
    }

    // A click on a sound's row, then the wait for the file to be opened off the window's thread.
    void Preview(const QString& path)
    {
        ClickFile(path);
        // Opening runs on another thread, so a click returns before the stream exists. If the
        // 20-second wait fails, only this helper returns, and the caller's own checks then fail.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->SoundOpening(); }, 20000));
    }

    // In these tests 1 goes with playing and 0 goes with paused, stopped, or nothing to play.
    int Image() const { return Form->cmdPlayImageIndex; }
    QString Status() const { return Form->lblStatus->text(); }
};

} // namespace

TEST_F(Player, PlayPauseSeekStopAndPlayAgain)
{
    Preview(Tone);
    EXPECT_EQ(ShownPage(), "tsPlayer");
    const std::uint32_t stream = Form->PlayerStream;
    ASSERT_NE(stream, 0u);
    // The expected length is 250,000 frames × 2 channels × 2 bytes, which is 1,000,000 bytes.
    EXPECT_EQ(Form->PlayerLength, 1000000u);
    EXPECT_EQ(Status(), "Playing");
    EXPECT_EQ(Image(), 1);
    EXPECT_TRUE(Form->tmrPlay->isActive());
    EXPECT_EQ(Form->tmrPlay->interval(), 250);
    // The timer moves the slider as the sound plays.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->tbPlayerPos->value() > 0; }, 10000));

    // While the sound plays, cmdPlay toggles to paused and the timer stops.
    QTest::mouseClick(Form->cmdPlay, Qt::LeftButton);
    EXPECT_EQ(Status(), "Paused");
    EXPECT_EQ(Image(), 0);
    EXPECT_FALSE(Form->tmrPlay->isActive());

    // Seeking while paused: the timer runs again, the sound stays paused at the new place.
    DragSlider(Form->tbPlayerPos, 500);
    // The slider runs 0 to 1000, so 500 maps to 500 × 1,000,000 / 1000 = 500,000 bytes.
    EXPECT_EQ(Position(stream), 500000u);
    EXPECT_TRUE(Form->tmrPlay->isActive());
    EXPECT_EQ(Status(), "Paused");
    // The library refuses to pause a channel that is not playing, so a false result proves the
    // seek did not restart playback.
    EXPECT_FALSE(BASS_ChannelPause(stream)); // not playing

    QTest::mouseClick(Form->cmdPlay, Qt::LeftButton); // goes on from the paused place
    EXPECT_EQ(Status(), "Playing");
    EXPECT_EQ(Image(), 1);
    // The check is GE rather than EQ because playback has already moved on from byte 500,000.
    EXPECT_GE(Position(stream), 500000u);

    QTest::mouseClick(Form->cmdStop, Qt::LeftButton);
    EXPECT_EQ(Status(), "Stopped");
    EXPECT_EQ(Image(), 0);
    EXPECT_EQ(Form->tbPlayerPos->value(), 0);
    EXPECT_FALSE(Form->tmrPlay->isActive());
    // Stop rewinds the stream as well as halting it, so the next Play starts from byte 0.
    EXPECT_EQ(Position(stream), 0u);

    QTest::mouseClick(Form->cmdPlay, Qt::LeftButton); // from the beginning
    EXPECT_EQ(Status(), "Playing");
    // A position below the paused place proves Play restarted from the beginning.
    EXPECT_LT(Position(stream), 500000u);
}

TEST_F(Player, EndOfTheSoundLeavesTheSliderAt1000AndThePlayingState)
{
    Preview(Tone);
    // Seeking to 980 leaves 20,000 bytes, about 0.11 s at 176,400 bytes per second, so the end
    // arrives well inside the wait.
    DragSlider(Form->tbPlayerPos, 980);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->tbPlayerPos->value() == 1000; }, 10000));
    // At the end the timer stops on its own, while the status and the image still read as playing.
    EXPECT_FALSE(Form->tmrPlay->isActive());
    EXPECT_EQ(Status(), "Playing");
    EXPECT_EQ(Image(), 1);
}

TEST_F(Player, KeyboardMovesTheSlidersAndNothingElse)
{
    Preview(Tone);
    // Preview starts playback, so this first click pauses it and the stream position can no longer
    // drift.
    QTest::mouseClick(Form->cmdPlay, Qt::LeftButton); // paused: the position holds still
    const std::uint64_t position = Position(Form->PlayerStream);
    const float volume = BASS_GetVolume();
    Form->tbPlayerPos->setFocus();
    // The key moves only the slider's value. Seeking happens on a mouse release, so the stream
    // position must not change.
    QTest::keyClick(Form->tbPlayerPos, Qt::Key_Right);
    EXPECT_GT(Form->tbPlayerPos->value(), 0);
    EXPECT_EQ(Position(Form->PlayerStream), position);
    Form->tbVolume->setFocus();
    // Volume is likewise set only on a release, so the library's volume stays where it was.
    QTest::keyClick(Form->tbVolume, Qt::Key_Left);
    EXPECT_EQ(BASS_GetVolume(), volume);
}

TEST_F(Player, VolumeSliderStartsAtTheLibrarysVolumeAndSetsItOnRelease)
{
    // The library's volume is global, so it is set before the second window exists; that window
    // must read 0.5 as 50.
    ASSERT_TRUE(BASS_SetVolume(0.5f));
    TfrmEditor other;
    EXPECT_EQ(other.tbVolume->value(), 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // With no file previewed, the player tab is hidden, so it is shown by hand to give the slider
    // a handle on screen to press.
    other.pcPreview->setTabVisible(other.pcPreview->indexOf(other.tsPlayer), true);
    other.pcPreview->setCurrentWidget(other.tsPlayer);
    DragSlider(other.tbVolume, 57);
    EXPECT_EQ(BASS_GetVolume(), 0.57f);
    // The global volume is put back to full so that later tests start from the usual level.
    BASS_SetVolume(1.0f);
}

TEST_F(Player, SoundsThatDoNotOpenShowUnsupportedFormat)
{
    Preview(Tone);
    // The handle of the stream that is playing is kept so the end of the test can check it was
    // freed.
    const std::uint32_t playing = Form->PlayerStream;
    for (const QString& path : {Damaged, Midi}) {
        SCOPED_TRACE(path.toStdString());
        Preview(path);
        EXPECT_EQ(ShownPage(), "tsPlayer");
        EXPECT_EQ(Form->PlayerStream, 0u);
        EXPECT_EQ(Status(), "Unsupported sound format");
        EXPECT_EQ(Form->PlayerLength, 1000000u); // the last opened stream's
        // With no stream, Play changes neither the status nor the image.
        QTest::mouseClick(Form->cmdPlay, Qt::LeftButton);
        EXPECT_EQ(Status(), "Unsupported sound format");
        EXPECT_EQ(Image(), 0);
    }
    EXPECT_EQ(BASS_ChannelGetLength(playing, BASS_POS_BYTE), Failed); // the first stream was freed
}

TEST_F(Player, SecondSoundReplacesTheFirstAndOtherPreviewsOnlyStop)
{
    Preview(Tone);
    const std::uint32_t first = Form->PlayerStream;
    Preview(Second);
    const std::uint32_t second = Form->PlayerStream;
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    // Opening the second sound frees the first, so the old handle's length query now fails.
    EXPECT_EQ(BASS_ChannelGetLength(first, BASS_POS_BYTE), Failed);
    EXPECT_EQ(Form->PlayerLength, 400000u); // 50,000 mono frames at 22,050 Hz: 8 bytes each at 44.1 kHz stereo
    EXPECT_EQ(Status(), "Playing");

    ClickFile(Text);
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    EXPECT_EQ(Form->PlayerStream, second); // stopped, still open
    EXPECT_EQ(BASS_ChannelGetLength(second, BASS_POS_BYTE), 400000u);
    // Leaving for another preview stops the second stream, which means it is rewound to 0 and not
    // playing.
    EXPECT_EQ(Position(second), 0u);
    EXPECT_FALSE(BASS_ChannelPause(second));
    EXPECT_EQ(Status(), "Stopped");
}

TEST_F(Player, SoundStillOpeningWhenAnotherFileIsPreviewedNeverPlays)
{
    // ClickFile waits only for the text loader, so the Text click lands while the sound may still
    // be opening.
    ClickFile(Tone);
    ClickFile(Text);
    // The test waits until every open thread has ended; the stream that one of them finished must
    // then be dropped rather than played.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->SoundOpenThreads.RunningCount() == 0; }, 20000));
    EXPECT_EQ(ShownPage(), "tsTextViewer");
    EXPECT_EQ(Form->PlayerStream, 0u);
    EXPECT_FALSE(Form->SoundOpening());
    EXPECT_EQ(Status(), "Stopped");
    EXPECT_FALSE(Form->tmrPlay->isActive());
}

TEST_F(Player, FifoInPlaceOfASoundIsRefusedWithoutFreezingTheWindow)
{
    const QString fifo = PathOf("radio.mp3");
    // The FIFO is a named pipe with a sound's name. With no writer, opening it for reading blocks.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Group 2's record size of 20 exceeds group 1's size of 10, so it becomes the first group row,
    // which Show selects. The second file is never created.
    AddGroup(2, {fifo, PathOf("radio2.mp3")}, 20);
    // A new window is built over the table, which now holds group 2.
    Form.reset();
    Show();
    ClickFile(fifo);
    EXPECT_EQ(ShownPage(), "tsPlayer");
    // The generous limit covers an open that waits on the FIFO; the window still answers events
    // during the wait.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->SoundOpening(); }, 60000)) << "the open waits on the FIFO";
    EXPECT_EQ(Form->PlayerStream, 0u);
    EXPECT_EQ(Status(), "Unsupported sound format");
}

TEST_F(Player, HiddenPaneKeepsPlayingAndAResetStops)
{
    Preview(Tone);
    // Hiding the pane leaves the sound playing, which the growing position below confirms.
    QTest::mouseClick(Form->btnPreview, Qt::LeftButton);
    ASSERT_FALSE(Form->panBottom->isVisible());
    EXPECT_EQ(Status(), "Playing");
    const std::uint64_t position = Position(Form->PlayerStream);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Position(Form->PlayerStream) > position; }, 10000));

    QTest::mouseClick(Form->btnPreview, Qt::LeftButton);
    // Row 4 is the last of the five rows, so a point 20 pixels below it falls on the list's empty
    // area.
    const QRect last = Form->lstFiles->visualItemRect(Form->lstFiles->topLevelItem(4));
    // A click there clears the selection and resets the pane, and that reset stops and rewinds the
    // stream.
    QTest::mouseClick(Form->lstFiles->viewport(), Qt::LeftButton, {}, QPoint(5, last.bottom() + 20));
    EXPECT_EQ(Status(), "Stopped");
    EXPECT_EQ(Position(Form->PlayerStream), 0u);
    EXPECT_FALSE(BASS_ChannelPause(Form->PlayerStream));
}

TEST_F(Player, WithoutAStreamPlayDoesNothingAndTheSliderReleaseDividesByNothing)
{
    EXPECT_EQ(Status(), "Stopped");
    // No file has been previewed yet, so the player tab is made visible by hand.
    Form->pcPreview->setTabVisible(Form->pcPreview->indexOf(Form->tsPlayer), true);
    Form->pcPreview->setCurrentWidget(Form->tsPlayer);
    QTest::mouseClick(Form->cmdPlay, Qt::LeftButton);
    EXPECT_EQ(Status(), "Stopped");
    EXPECT_EQ(Image(), 0);
    // Even without a stream, the release starts the timer, and the slider keeps the dragged value.
    DragSlider(Form->tbPlayerPos, 300);
    EXPECT_TRUE(Form->tmrPlay->isActive());
    // The tick finds no stream to follow and stops the timer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->tmrPlay->isActive(); }, 5000));
    EXPECT_EQ(Form->tbPlayerPos->value(), 300);
    QTest::mouseClick(Form->cmdStop, Qt::LeftButton);
    EXPECT_EQ(Status(), "Stopped");
    // Stop puts the slider back to 0 whether or not a stream exists.
    EXPECT_EQ(Form->tbPlayerPos->value(), 0);
}
