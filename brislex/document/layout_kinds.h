#pragma once
// The nine kinds of disc layout and their two numberings. The layout type is
// what the document and its project file store; the project type is what the
// main view holds and names the form on screen. The two are never mixed:
// every conversion goes through this one table.
#include <array>
#include <cstdint>
#include <string_view>

namespace brislex {

// Layout types (stored).
inline constexpr uint8_t kLayoutNone = 0;
inline constexpr uint8_t kLayoutCDCopy = 1;
inline constexpr uint8_t kLayoutData = 2;
inline constexpr uint8_t kLayoutAudio = 3;
inline constexpr uint8_t kLayoutMixedMode = 4;
inline constexpr uint8_t kLayoutCDExtra = 5;
inline constexpr uint8_t kLayoutVideo = 6;
inline constexpr uint8_t kLayoutLiveAudio = 7;
inline constexpr uint8_t kLayoutCustom = 8;
inline constexpr uint8_t kLayoutSessionExplorer = 9;

// Project types (the main view's).
inline constexpr int kProjectNone = 0;
inline constexpr int kProjectCDCopy = 1;
inline constexpr int kProjectData = 2;
inline constexpr int kProjectAudio = 3;
inline constexpr int kProjectCustom = 4;
inline constexpr int kProjectVideo = 5;
inline constexpr int kProjectMixedMode = 6;
inline constexpr int kProjectCDExtra = 7;
inline constexpr int kProjectLiveAudio = 8;
inline constexpr int kProjectSessionExplorer = 9;

struct LayoutKind {
    std::string_view name;
    uint8_t layoutType;
    int projectType;
    uint32_t command;             // the command that starts it (0: none)
    std::string_view formClass;   // the project form (empty: the chooser)
};

// One row per kind, in layout-type order (index = layout type).
inline constexpr std::array<LayoutKind, 10> kLayoutKinds{{
    {"none", kLayoutNone, kProjectNone, 0, ""},
    {"CD Copy", kLayoutCDCopy, kProjectCDCopy, 32771, "CCDCopyView"},
    {"Data CD", kLayoutData, kProjectData, 32772, "CCDROMView"},
    {"Audio CD", kLayoutAudio, kProjectAudio, 32773, "CAudioCDView"},
    {"Mixed-Mode CD", kLayoutMixedMode, kProjectMixedMode, 32775, "CMixedCDView"},
    {"CD Extra", kLayoutCDExtra, kProjectCDExtra, 32776, "CCDExtraView"},
    {"Video CD", kLayoutVideo, kProjectVideo, 32774, "CVideoCDView"},
    {"Live Audio", kLayoutLiveAudio, kProjectLiveAudio, 32807, "CLiveAudioCDView"},
    {"Custom CD", kLayoutCustom, kProjectCustom, 32808, "CAdvancedCDView"},
    {"Session Explorer", kLayoutSessionExplorer, kProjectSessionExplorer, 32828, "CSesExpFormView"},
}};

// The row of a layout type, or null outside 0-9.
constexpr const LayoutKind* KindOfLayoutType(uint8_t layoutType) {
    return layoutType < kLayoutKinds.size() ? &kLayoutKinds[layoutType] : nullptr;
}
// The row of a project type, or null outside 0-9.
constexpr const LayoutKind* KindOfProjectType(int projectType) {
    for (const LayoutKind& k : kLayoutKinds)
        if (k.projectType == projectType) return &k;
    return nullptr;
}
// The row of a starting command, or null.
constexpr const LayoutKind* KindOfCommand(uint32_t command) {
    for (const LayoutKind& k : kLayoutKinds)
        if (command != 0 && k.command == command) return &k;
    return nullptr;
}
// Conversions; 0 (none) for a value outside the table.
constexpr int ProjectTypeOf(uint8_t layoutType) {
    const LayoutKind* k = KindOfLayoutType(layoutType);
    return k ? k->projectType : kProjectNone;
}
constexpr uint8_t LayoutTypeOf(int projectType) {
    const LayoutKind* k = KindOfProjectType(projectType);
    return k ? k->layoutType : kLayoutNone;
}

}  // namespace brislex
