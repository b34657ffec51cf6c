/*
 * Exercises the scripted message boxes and open-file dialogs that stand in for interactive ones. A
 * test queues answers or choices, calls the dialog function as a program would, then checks the
 * returned value against the log and the text echoed to stderr. Queues, logs and the echo setting
 * live in the platform layer and outlast a single test, so the fixture resets the dialogs on both
 * sides. With nothing queued, a message box falls back to its default button and a file dialog to
 * a cancel.
 */
#include "platform/WinShimsDialogs.h"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

namespace {

class ShimsDialogTest : public ::testing::Test {
protected:
    // The log sizes checked below are absolute, so entries left by an earlier test would break
    // them.
    void SetUp() override { cxplat::resetDialogs(); }
    void TearDown() override { cxplat::resetDialogs(); }
};

TEST_F(ShimsDialogTest, UnscriptedBoxesAnswerWithTheirDefaultButton)
{
    struct Case {
        UINT style;
        int answer;
    };
    // The expected answer follows the button order and the MB_DEFBUTTON bits: MB_YESNO offers Yes
    // then No, so MB_DEFBUTTON2 gives IDNO.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY}, // no third button: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(cxplat::messageBox(nullptr, L"text", L"caption", c.style), c.answer) << c.style;
    EXPECT_EQ(cxplat::messageBoxLog().size(), std::size(cases));
}

TEST_F(ShimsDialogTest, ScriptedAnswersAreGivenInOrderAndRecorded)
{
    cxplat::queueMessageBoxAnswer(IDCANCEL);
    cxplat::queueMessageBoxAnswer(IDOK);
    // Capture has to start before the first box, because the echo is written while messageBox
    // runs.
    testing::internal::CaptureStderr();
    const int first = cxplat::messageBox(nullptr, L"Quarlo for SolidWorks Update available.\r\nPlease click OK to download now",
                                         L"Quarlo for SolidWorks Update available", MB_OKCANCEL | MB_ICONINFORMATION);
    const int second = cxplat::messageBox(nullptr, L"There was an error in Quarlo while loading that file.",
                                          L"File load error", MB_ICONERROR);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, IDCANCEL);
    EXPECT_EQ(second, IDOK);

    const auto& log = cxplat::messageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].caption, L"Quarlo for SolidWorks Update available");
    EXPECT_EQ(log[0].text, L"Quarlo for SolidWorks Update available.\r\nPlease click OK to download now");
    EXPECT_EQ(log[0].style, MB_OKCANCEL | MB_ICONINFORMATION);
    EXPECT_EQ(log[0].answer, IDCANCEL);
    // MB_OK is zero, so a style with only an icon still describes a box with a single OK button,
    // which is why IDOK fits it.
    EXPECT_EQ(log[1].style, MB_ICONERROR);
    EXPECT_NE(printed.find("File load error: There was an error in Quarlo while loading that file. -> OK"),
              std::string::npos)
        << printed;

    // With the echo off, a box must leave stderr empty. The expectation is non-fatal, so the echo
    // is switched on again even if it fails.
    cxplat::setDialogEcho(false);
    testing::internal::CaptureStderr();
    cxplat::messageBox(nullptr, L"quiet", L"quiet", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cxplat::setDialogEcho(true);
}

TEST_F(ShimsDialogTest, AScriptedAnswerTheBoxDoesNotOfferIsReported)
{
    cxtest::DebugCapture capture;
    cxplat::queueMessageBoxAnswer(IDYES);
    EXPECT_EQ(cxplat::messageBox(nullptr, L"Cannot load resources!", L"cxSwAddinU", MB_OK | MB_ICONEXCLAMATION), IDOK);
    // The texts are indexed next, so a wrong count must end the test here.
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.texts()[0].find("no button"), std::string::npos);
    // The wrong answer is used up: the next box is unaffected.
    EXPECT_EQ(cxplat::messageBox(nullptr, L"t", L"c", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

TEST_F(ShimsDialogTest, OpenFileDialogGivesScriptedChoicesThenCancels)
{
    cxplat::queueOpenFileChoice(std::wstring(L"/models/torus.cxm"));
    // A queued nullopt is a scripted cancel and takes its own place in the queue. The second call
    // uses it up, and the third finds the queue empty.
    cxplat::queueOpenFileChoice(std::nullopt);
    cxplat::OpenFileRequest request;
    request.filter = L"Corvex model|*.CXM|OBJ mesh|*.OBJ|";
    request.defaultExtension = L"CXM";
    request.initialFolder = L"/models";
    request.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

    EXPECT_EQ(cxplat::openFileDialog(request), std::optional<std::wstring>(L"/models/torus.cxm"));
    EXPECT_EQ(cxplat::openFileDialog(request), std::nullopt);
    EXPECT_EQ(cxplat::openFileDialog(request), std::nullopt); // nothing queued: the user cancels
    const auto& log = cxplat::openFileDialogLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].filter, request.filter);
    EXPECT_EQ(log[0].initialFolder, L"/models");
    EXPECT_EQ(log[0].flags, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
}

} // namespace
