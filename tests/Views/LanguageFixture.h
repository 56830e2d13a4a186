#pragma once

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LanguageObserver.h"
#include "Platform/UserDefaults.h"
#include "tests/Texts/CountingDefaults.h"
#include "tests/Texts/FakeSystemLocale.h"

#include <gtest/gtest.h>

namespace stayvant::testing {

// The shared interface language over a fresh in-memory store and an American English system, with
// nothing chosen.
class LanguageTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        defaults() = CountingDefaults();
        AppLanguage::configure(defaults(), system());
    }
    void TearDown() override { AppLanguage::select(std::nullopt); }

    // Outlive every test: the shared language keeps a reference.
    static CountingDefaults &defaults()
    {
        static CountingDefaults store;
        return store;
    }
    static FakeSystemLocale &system()
    {
        static FakeSystemLocale locale;
        return locale;
    }
    static int revision() { return LanguageObserver::shared().revision(); }
};

} // namespace stayvant::testing
