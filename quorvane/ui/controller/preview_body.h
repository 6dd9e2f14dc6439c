#pragma once
// What the message preview's memo shows: the raw message, or its plain
// text, or its HTML as text with link spans, or a notice when nothing
// viewable was found; and the memo's refusal of too long a text, after
// which texts are cut to the longest length it accepted.
#include <functional>
#include <string>
#include <string_view>

#include "quorvane/ui/controller/color_span.h"
#include "quorvane/ui/controller/email_to_text.h"

namespace quorvane {

class THighlightSpans;
class TPreviewSession;

class TPreviewBody {
  public:
    static constexpr int kDefaultMemoMaxLength = 32760;
    static constexpr TColor kNoticeColor = RGBColor(0x62, 0x62, 0x62);
    static constexpr const char* kViewSource = "view the source";

    // `spans` is the memo's span model; `setMemoText` gives the memo a text
    // and answers false when the memo refuses it as too long.
    TPreviewBody(THighlightSpans& spans, std::function<bool(std::string_view)> setMemoText);

    // The body from the session's longer line list, as text or raw.
    void Render(const TPreviewSession& session, bool showRaw);
    void SetBodyText(const std::string& text);
    void ShowNoTextNotice(const std::string& text, bool showRaw);

    bool MemoOverflow = false;
    int MemoMaxLength = 0;
    TEmailToText Converter;

  private:
    THighlightSpans& spans_;
    std::function<bool(std::string_view)> setMemoText_;
};

}  // namespace quorvane
