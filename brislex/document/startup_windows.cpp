/*
 * Computes the figures and pixel positions that the start-up windows and the disc information bar
 * draw, without touching a widget. For the bar, the layout sizes first become a capacity with used
 * and added amounts in minutes or megabytes, and those numbers then become rectangles, ticks and
 * labels. The chooser functions supply its button rows, clip changes, OEM entries from the drive
 * table and placement. Apart from the clip held by ChooserClips, results depend on the arguments,
 * the drive table and the string table.
 */
#include "brislex/document/startup_windows.h"

#include <algorithm>

#include "brislex/document/app_settings.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/document/string_table.h"
#include "platform/inifile/inifile.h"

namespace brislex {

namespace {

constexpr uint32_t kSectorsPerMinute = 4500;  // 75 sectors a second
constexpr uint64_t kSectorBytes = 2048;
constexpr size_t kWebPageValueMax = 255;

// The product needs 64 bits, since 2,097,152 sectors already reach 4 GiB. The result is rounded
// down: 332,800 sectors give 650, and 511 sectors give 0.
int Megabytes(uint32_t sectors) {
    return int(uint64_t(sectors) * kSectorBytes / (1024 * 1024));
}

}  // namespace

InfoBarNumbers InfoBarNumbersFor(int projectType, bool haveDocument, uint32_t layoutSize,
                                 uint32_t previousSessionsSize, uint32_t videoBlocks, bool visibleFlag) {
    InfoBarNumbers n;
    if (projectType == kProjectNone || projectType == kProjectCDCopy || projectType == kProjectSessionExplorer)
        return n;
    n.visible = visibleFlag;
    n.setScale = true;
    n.haveDocument = haveDocument;
    // `layoutSize` must include the previous sessions, because the subtraction is unsigned.
    const uint32_t added = layoutSize - previousSessionsSize;
    switch (projectType) {
        case kProjectAudio:
        case kProjectCDExtra:
        case kProjectLiveAudio:
            n.capacity = 100;
            n.minutes = true;
            n.used = int(previousSessionsSize / kSectorsPerMinute);
            n.added = int(added / kSectorsPerMinute);
            break;
        case kProjectVideo:
            n.used = Megabytes(previousSessionsSize);
            n.added = Megabytes(videoBlocks);
            break;
        default:
            n.used = Megabytes(previousSessionsSize);
            n.added = Megabytes(added);
            break;
    }
    if (!haveDocument) n.used = n.added = 0;
    return n;
}

GaugeGeometry GaugeGeometryFor(const BarRect& client, int frameClientWidth, int capacity, int used, int added,
                               bool minutes) {
    GaugeGeometry g;
    g.gauge = {client.left + 2, client.top + 4, frameClientWidth - 3, client.bottom / 2 - 3};
    const BarRect& r = g.gauge;
    g.capacityLabel = std::to_string(capacity);
    g.capacityLabelY = r.bottom + 5;
    // Leaves before the division below; the caller still gets the frame and the capacity label.
    if (capacity <= 0) return g;
    const double f = double(r.right - r.left) / capacity;
    int usedEnd = r.left + 2;
    if (used > 0) {
        // The fill stays two pixels inside the right edge even when more is used than the scale
        // holds.
        usedEnd = std::min(r.right - 2, r.left + int(used * f));
        const BarRect fill{r.left + 2, r.top + 2, usedEnd, r.bottom - 2};
        if (!fill.IsEmpty()) g.usedFill = fill;
    }
    if (added > 0) {
        const int x2 = std::min(r.right - 2, int((int64_t(used) + added) * f) + 2);
        // A tiny used amount can round to an end left of the inner edge, so the start is held at
        // that edge.
        const BarRect fill{std::max(usedEnd, r.left + 2), r.top + 2, x2, r.bottom - 2};
        if (!fill.IsEmpty()) g.addedFill = fill;
    }
    const int step = minutes ? 5 : 50;
    for (int i = 0;; ++i) {
        // Each position is computed from `i` rather than from the tick before, so rounding errors
        // do not add up.
        const int x = r.left + int(double(i) * step * f);
        if (x >= r.right) break;
        GaugeTick t;
        t.x = x;
        if (i % 2 == 0) {
            t.top = r.bottom;
            t.bottom = r.bottom + 5;
            t.labelY = r.bottom + 5;
            if (i == 0) {
                t.label = minutes ? "0 min" : "0 MB";
            } else {
                // Even ticks lie two steps apart, so zeros are simply appended: `i` = 4 gives "20"
                // in minutes and "200" in megabytes.
                t.label = std::to_string(i / 2) + "0" + (minutes ? "" : "0");
                t.centred = true;
            }
        } else {
            t.top = r.bottom + 1;
            t.bottom = r.bottom + 3;
        }
        g.ticks.push_back(std::move(t));
    }
    return g;
}

const std::vector<ChooserButtonRow>& ChooserButtons() {
    static const std::vector<ChooserButtonRow> rows = {
        {1001, "CD Copy", 140, 32771},          {1002, "Data CD", 141, 32772},
        {1003, "Audio CD", 142, 32773},         {1005, "Mixed Mode", 144, 32775},
        {1006, "CD Extra", 145, 32776},         {1608, "Session\nExplorer", 239, 32828},
    };
    return rows;
}

const std::vector<int>& ChooserHiddenCaptions() {
    static const std::vector<int> ids = {1004, 1007, 1008};
    return ids;
}

std::optional<ClipSwitch> ChooserClips::Switch(int clip, bool autoplay) {
    // The current clip starts as 0, so asking for clip 0 first gives nothing.
    if (clip == current_) return std::nullopt;
    current_ = clip;
    return ClipSwitch{clip, autoplay, !autoplay};
}

std::filesystem::path OemPicturePath(const std::filesystem::path& programDirectory) {
    const std::string name =
        platform::inifile::ReadIniValue(programDirectory / kDriveTableName, "WebPage", "BMP", {}, kWebPageValueMax);
    // The program folder followed by the value, as the drive table names it.
    if (name.empty()) return {};
    // Joined as text because the path operator would drop the program folder if the value began
    // with a separator.
    return std::filesystem::path(programDirectory.string() + "/" + name);
}

std::string OemWebAddress(const std::filesystem::path& programDirectory, const std::string& makerHome) {
    const std::string address =
        platform::inifile::ReadIniValue(programDirectory / kDriveTableName, "WebPage", "OEM", {}, kWebPageValueMax);
    return address.empty() ? makerHome : address;
}

std::optional<int> ChooserFitHeight(int chooserHeight, int animationTop, int animationBottom, int placeholderHeight) {
    if (animationTop <= 0 || animationTop >= placeholderHeight) return std::nullopt;
    // Adding the top again leaves the same margin below the animation as above it: top 10 and
    // bottom 300 give 310. A sum below the present height is refused, so the chooser never
    // shrinks.
    const int sum = animationTop + animationBottom;
    if (sum < chooserHeight) return std::nullopt;
    return sum;
}

ChooserPoint CentreIn(int parentWidth, int parentHeight, int width, int height) {
    return {(parentWidth - width) / 2, (parentHeight - height) / 2};
}

std::vector<std::string> AboutTexts(const std::string& skuNumber) {
    return {LoadString(IDS_PRODUCT_TITLE), LoadString(IDS_VERSION), "SKU-" + skuNumber};
}

}  // namespace brislex
