// wcoReportCapture.h
// Test fixture for the report path: creates the log and error managers,
// captures the debugger output and answers message boxes with a chosen
// button while recording what they showed. Everything is put back afterwards.
#pragma once

#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "platform/win32/plDebug.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace wcoTest
{
struct ShownBox
{
    std::string text;
    std::string caption;
    uint32_t flags = 0;
    int32_t openDialogs = 0; // the manager's count while the box was up
};

class ReportCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::plSetDebugOutputSink(&ReportCapture::captureOutput, this);
        Platform::plSetMessageBoxHandler(&ReportCapture::answerBox, this);
        ASSERT_NE(Tarvel::wcoLogManager::s_create(), nullptr);
        ASSERT_NE(Tarvel::wcoErrorManager::s_create(), nullptr);
    }

    void TearDown() override
    {
        Tarvel::wcoErrorManager::s_unregisterLogMessageCallBack(nullptr);
        Tarvel::wcoErrorManager::s_destroy();
        Tarvel::wcoLogManager::s_destroy();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        Platform::plSetMessageBoxHandler(nullptr, nullptr);
        Platform::plSetDebugOutputSink(nullptr, nullptr);
        // Leave no context behind for the next test on this thread.
        while (Tarvel::wcoErrorManager::s_getContextTop() >= 0)
            Tarvel::wcoErrorManager::popContext();
    }

    std::string output()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_output;
    }
    void clearOutput()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_output.clear();
    }

    Tarvel::wcoErrorManager& errors() { return *Tarvel::wcoErrorManager::s_getInstance(); }
    Tarvel::wcoLogManager& logs() { return *Tarvel::wcoLogManager::s_getInstance(); }

    // The button the next boxes answer with.
    Platform::plMbResult m_answer = Platform::plMbResult::Retry;
    std::vector<ShownBox> m_boxes;

private:
    static void captureOutput(const char* text, void* user)
    {
        auto* self = static_cast<ReportCapture*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_output += text;
    }

    static Platform::plMbResult answerBox(const char* text, const char* caption, uint32_t flags, void* user)
    {
        auto* self = static_cast<ReportCapture*>(user);
        Tarvel::wcoErrorManager* errors = Tarvel::wcoErrorManager::s_getInstance();
        self->m_boxes.push_back({text, caption, flags, errors != nullptr ? errors->getOpenDialogCount() : -1});
        return self->m_answer;
    }

    std::mutex m_lock;
    std::string m_output;
};

} // namespace wcoTest
