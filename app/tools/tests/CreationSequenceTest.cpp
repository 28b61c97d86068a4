#include "app/tools/CreationSequence.h"

#include "app/container/ContainerHeader.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace vx::tools {
namespace {

using engine::testing::FakeDriveControl;
using vx::testing::readFile;

// A step sink that records what the steps show and can cancel at a given text.
class RecordingSink : public ICreationSink {
public:
    void setText(std::string_view text, std::string_view suffix) override {
        texts.emplace_back(std::string(text) + std::string(suffix));
        if (!cancelAt.empty() && text == cancelAt) {
            cancelled = true;
        }
    }
    void setPos(int percent) override { positions.push_back(percent); }
    void showProgress(bool) override {}
    bool pumpMessages() override { return true; }
    bool isCancelled() override { return cancelled; }
    void showError(std::string_view message, std::string_view detail) override {
        errors.emplace_back(std::string(message) + (detail.empty() ? "" : "|" + std::string(detail)));
    }

    std::vector<std::string> texts;
    std::vector<int> positions;
    std::vector<std::string> errors;
    std::string cancelAt;
    bool cancelled = false;
};

class CreationSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine.formatSucceeds = true;
        m_engine.unmountSucceeds = true;
    }

    CreationSettings settings(ContainerKind kind, const std::string& name, const std::string& password) {
        CreationSettings s;
        s.kind = kind;
        s.path = m_dir + "/" + name;
        s.sizeMb = 3;
        s.password = SecureBuffer::fromText(password);
        s.confirmation = SecureBuffer::fromText(password);
        autogenerateKey(s.key, crypto::systemRandom());
        return s;
    }

    bool create(const CreationSettings& s, RecordingSink& sink) {
        CreationRun run(m_engine, s, [] { return std::string("engine says no"); });
        return run.run(sink);
    }

    FakeDriveControl m_engine;
    vx::testing::TempFolder m_folder{"vx-create"};
    std::string m_dir = m_folder.path();
};

TEST_F(CreationSequenceTest, EachKindHasItsStepsInOrder) {
    struct Case {
        ContainerKind kind;
        bool fill;
        bool mountAfter;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {ContainerKind::File,
         true,
         true,
         {"Allocating container", "Filling container with random data", "Mounting container",
          "Formatting container"}},
        {ContainerKind::File,
         false,
         false,
         {"Allocating container", "Mounting container", "Formatting container", "Unmounting container"}},
        {ContainerKind::Ram, true, false, {"Allocating RAM container", "Formatting container"}},
        {ContainerKind::Hidden,
         true,
         false,
         {"Allocating subcontainer", "Filling subcontainer with random data", "Mounting subcontainer",
          "Formatting subcontainer", "Unmounting subcontainer"}},
    };
    for (const Case& c : cases) {
        CreationSettings s;
        s.kind = c.kind;
        s.fillRandom = c.fill;
        s.mountAfter = c.mountAfter;
        CreationRun run(m_engine, s);
        std::vector<std::string> captions;
        for (const CreationStep& step : run.steps()) {
            captions.emplace_back(step.caption);
        }
        EXPECT_EQ(captions, c.captions);
    }
}

TEST_F(CreationSequenceTest, AContainerFileIsAllocatedFilledMountedFormattedAndUnmounted) {
    CreationSettings s = settings(ContainerKind::File, "new.vxc", "password1");
    s.letter = 'K';
    s.mountAfter = false;
    s.fileSystem = "ext4";
    s.label = "MINE";
    RecordingSink sink;
    ASSERT_TRUE(create(s, sink)) << (sink.errors.empty() ? "" : sink.errors[0]);
    EXPECT_TRUE(sink.errors.empty());
    const auto bytes = readFile(s.path);
    ASSERT_EQ(bytes.size(), 512u + 3 * kMegabyte);
    // The data area is random, not the zeros of a fresh file.
    EXPECT_GT(std::count(bytes.begin() + 512, bytes.end(), 0), 0);
    EXPECT_LT(std::count(bytes.begin() + 512, bytes.end(), 0),
              static_cast<std::ptrdiff_t>(3 * kMegabyte / 128));

    gui::ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(s.path, "password1"));
    EXPECT_EQ(header.dataOffset(), 512u);
    EXPECT_EQ(header.dataSize(), 3 * kMegabyte);
    EXPECT_EQ(header.defaultLetter(), 'K');
    EXPECT_TRUE(std::equal(header.key().begin(), header.key().end(), s.key.data()));
    ASSERT_EQ(m_engine.formats.size(), 1u);
    EXPECT_EQ(m_engine.formats[0], "K ext4 MINE");
    EXPECT_TRUE(m_engine.mounts.empty()); // unmounted again
    EXPECT_NE(std::find(sink.texts.begin(), sink.texts.end(), "Creating file system structure"),
              sink.texts.end());
}

TEST_F(CreationSequenceTest, ACancelledOrFailedCreationRemovesTheNewFile) {
    struct Case {
        const char* what;
        std::string cancelAt;
        bool formatSucceeds;
        bool mountSucceeds;
        std::string error;
    };
    const Case cases[] = {
        {"cancel while allocating", "Creating file container...", true, true, ""},
        {"cancel while filling", "Filling container with random data...", true, true, ""},
        {"mount fails", "", true, false, "Error occured while mounting container\r\n%s|engine says no"},
        {"format fails, with why", "", false, true, "Can not format container|engine says no"},
    };
    for (const Case& c : cases) {
        m_engine.formatSucceeds = c.formatSucceeds;
        m_engine.mountSucceeds = c.mountSucceeds;
        CreationSettings s = settings(ContainerKind::File, "gone.vxc", "password1");
        RecordingSink sink;
        sink.cancelAt = c.cancelAt;
        EXPECT_FALSE(create(s, sink)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(s.path)) << c.what;
        EXPECT_TRUE(m_engine.mounts.empty()) << c.what;
        if (c.error.empty()) {
            EXPECT_TRUE(sink.errors.empty()) << c.what;
        } else {
            ASSERT_EQ(sink.errors.size(), 1u) << c.what;
            EXPECT_EQ(sink.errors[0], c.error) << c.what;
        }
    }
}

TEST_F(CreationSequenceTest, AHiddenSubcontainerGoesAfterTheOuterDataAndOpensWithItsOwnPassword) {
    CreationSettings outer = settings(ContainerKind::File, "outer.vxc", "outer-password");
    outer.fillRandom = false;
    RecordingSink first;
    ASSERT_TRUE(create(outer, first));
    const auto outerLength = std::filesystem::file_size(outer.path);

    CreationSettings hidden = settings(ContainerKind::Hidden, "outer.vxc", "hidden-password");
    hidden.sizeMb = 2;
    RecordingSink sink;
    ASSERT_TRUE(create(hidden, sink)) << (sink.errors.empty() ? "" : sink.errors[0]);
    EXPECT_EQ(std::filesystem::file_size(outer.path), outerLength + 2 * kMegabyte);

    gui::ContainerHeader inner(m_engine);
    ASSERT_TRUE(inner.openAnySlot(outer.path, "hidden-password"));
    EXPECT_NE(inner.currentSlot(), 0);
    EXPECT_EQ(inner.dataOffset(), outerLength);
    gui::ContainerHeader outerHeader(m_engine);
    ASSERT_TRUE(outerHeader.openAnySlot(outer.path, "outer-password"));
    EXPECT_EQ(outerHeader.currentSlot(), 0);
    ASSERT_FALSE(m_engine.mounts.empty());
    EXPECT_EQ(m_engine.mounts.back().dataOffset, outerLength);
}

TEST_F(CreationSequenceTest, AFailedHiddenCreationLeavesTheOuterContainerExactlyAsItWas) {
    CreationSettings outer = settings(ContainerKind::File, "outer.vxc", "outer-password");
    outer.fillRandom = false;
    RecordingSink first;
    ASSERT_TRUE(create(outer, first));
    const auto before = readFile(outer.path);

    struct Case {
        const char* what;
        std::string password;
        std::string cancelAt;
        bool formatSucceeds;
        std::string error;
    };
    const Case cases[] = {
        {"password already used", "outer-password", "", true,
         "Password you entered is already used in this container"},
        {"cancel while filling", "hidden-password", "Filling container with random data...", true, ""},
        {"format fails, with why", "hidden-password", "", false, "Can not format container|engine says no"},
    };
    for (const Case& c : cases) {
        m_engine.formatSucceeds = c.formatSucceeds;
        CreationSettings hidden = settings(ContainerKind::Hidden, "outer.vxc", c.password);
        RecordingSink sink;
        sink.cancelAt = c.cancelAt;
        EXPECT_FALSE(create(hidden, sink)) << c.what;
        EXPECT_TRUE(readFile(outer.path) == before) << c.what;
        if (!c.error.empty()) {
            ASSERT_EQ(sink.errors.size(), 1u) << c.what;
            EXPECT_EQ(sink.errors[0], c.error) << c.what;
        }
    }
}

TEST_F(CreationSequenceTest, ARamContainerIsMountedFromMemory) {
    CreationSettings s = settings(ContainerKind::Ram, "", "");
    s.cipherId = CIPHER_NONE;
    s.letter = 'R';
    RecordingSink sink;
    ASSERT_TRUE(create(s, sink));
    ASSERT_EQ(m_engine.mounts.size(), 1u);
    const auto& mount = m_engine.mounts[0];
    EXPECT_EQ(mount.letter, 'R');
    EXPECT_FALSE(mount.isFile);
    EXPECT_EQ(mount.dataOffset, 0u);
    EXPECT_EQ(mount.dataSize, 3 * kMegabyte);
    EXPECT_TRUE(mount.path.empty());
}

} // namespace
} // namespace vx::tools
