#pragma once
// The numbers and drawing plan of the disc information bar, and the
// Qt-free halves of the start-up windows: the splash's ticks, the project
// chooser's clip switch, its OEM button's picture and address, its height
// fit and centring, and the About box's texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brislex {

// --- Disc information bar ---------------------------------------------------------------------------

inline constexpr int kInfoBarCommand = 32826;
inline constexpr int kInfoBarToolBar = 248;
inline constexpr uint32_t kInfoBarUsedColour = 0xF34978;   // RGB(243, 73, 120)
inline constexpr uint32_t kInfoBarAddedColour = 0x00DA32;  // RGB(0, 218, 50)

// What UpdateCDInfoBar gives the bar. `haveDocument` false: only the
// capacity is set, used and added keep their values.
struct InfoBarNumbers {
    bool visible = false;
    bool setScale = false;  // false for the kinds that hide the bar
    int capacity = 880;
    bool haveDocument = false;
    int used = 0;
    int added = 0;
    bool minutes = false;
    bool operator==(const InfoBarNumbers&) const = default;
};
// From the project type, the layout size S and the previous sessions size
// P in 2,048-byte sectors, the video blocks and the frame's visible flag.
// Minutes and megabytes are kept at full width.
InfoBarNumbers InfoBarNumbersFor(int projectType, bool haveDocument, uint32_t layoutSize,
                                 uint32_t previousSessionsSize, uint32_t videoBlocks, bool visibleFlag);

struct BarRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const BarRect&) const = default;
};
struct GaugeTick {
    int x = 0;
    int top = 0, bottom = 0;  // the line from (x, top) to (x, bottom)
    std::string label;        // empty for a short tick
    bool centred = false;     // else the label starts at x
    int labelY = 0;
    bool operator==(const GaugeTick&) const = default;
};
struct GaugeGeometry {
    BarRect gauge;
    std::optional<BarRect> usedFill, addedFill;
    std::vector<GaugeTick> ticks;
    std::string capacityLabel;  // right-aligned at gauge.right
    int capacityLabelY = 0;
};
// The drawing of the gauge in the bar's client coordinates.
GaugeGeometry GaugeGeometryFor(const BarRect& client, int frameClientWidth, int capacity, int used, int added,
                               bool minutes);

// --- Splash ---------------------------------------------------------------------------------------------

inline constexpr int kSplashTimerId = 1;
inline constexpr int kSplashTickMs = 1000;
inline constexpr const char* kSplashFileName = "splash.bmp";

// Counts the timer's ticks: true once the third one arrived.
class SplashTicker {
  public:
    bool OnTick() { return ++ticks_ > 2; }
    int Ticks() const { return ticks_; }

  private:
    int ticks_ = 0;
};

// --- Project chooser ------------------------------------------------------------------------------------

inline constexpr int kChooserMessage = 1025;  // WM_USER + 1
inline constexpr int kChooserAnimation = 1000;
inline constexpr int kChooserOemButton = 1193;
inline constexpr int kChooserButtonSize = 42;

struct ChooserButtonRow {
    int placeholder;
    const char* caption;
    int picture;
    uint32_t command;
};
// The six project buttons in their order of creation.
const std::vector<ChooserButtonRow>& ChooserButtons();
// The placeholders whose captions are hidden and disabled.
const std::vector<int>& ChooserHiddenCaptions();

// What the animation control does for one switch.
struct ClipSwitch {
    int clip = 0;
    bool autoplay = false;
    bool playOnce = false;
};
// The clip switch: nothing for the current clip.
class ChooserClips {
  public:
    std::optional<ClipSwitch> Switch(int clip, bool autoplay);
    int Current() const { return current_; }

  private:
    int current_ = 0;
};

// The OEM button's picture file (empty: none) and the page it opens, from
// the [WebPage] keys "BMP" and "OEM" of the drive table in the program
// folder (each at most 255 characters); the maker's home page without
// "OEM".
std::filesystem::path OemPicturePath(const std::filesystem::path& programDirectory);
std::string OemWebAddress(const std::filesystem::path& programDirectory, const std::string& makerHome);

// The chooser's height after the fit (all values relative to the chooser's
// top edge), or nullopt when it keeps its height.
std::optional<int> ChooserFitHeight(int chooserHeight, int animationTop, int animationBottom, int placeholderHeight);
// The top-left corner of a child centred in its parent.
struct ChooserPoint {
    int x = 0, y = 0;
    bool operator==(const ChooserPoint&) const = default;
};
ChooserPoint CentreIn(int parentWidth, int parentHeight, int width, int height);

// --- About box ------------------------------------------------------------------------------------------

// The title (string 57347), the version (string 129) and "SKU-" with the
// SKU number.
std::vector<std::string> AboutTexts(const std::string& skuNumber);

}  // namespace brislex
