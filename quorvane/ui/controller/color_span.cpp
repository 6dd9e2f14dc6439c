#include "quorvane/ui/controller/color_span.h"

#include <algorithm>

namespace quorvane {

void tColorSpan::SetPriority(int priority) {
    if (priority == priority_) return;
    priority_ = priority;
    if (OwnerList) OwnerList->Sort();
}

tColorSpan& TColorSpanList::Add(int priority) {
    auto span = std::make_unique<tColorSpan>();
    span->OwnerList = this;
    span->priority_ = priority;
    span->order_ = nextOrder_++;
    tColorSpan& added = *span;
    // After every span of the same or a lower priority: in order at the end
    // unless the last span has a higher one.
    if (!items_.empty() && items_.back()->priority_ > priority) inOrder_ = false;
    items_.push_back(std::move(span));
    ++work_;
    return added;
}

const std::vector<std::unique_ptr<tColorSpan>>& TColorSpanList::ordered() const {
    if (!inOrder_) {
        // Priority, then the adding order: no two spans compare equal.
        std::sort(
            items_.begin(), items_.end(),
            [this](const std::unique_ptr<tColorSpan>& a, const std::unique_ptr<tColorSpan>& b) {
                ++work_;
                if (a->priority_ != b->priority_) return a->priority_ < b->priority_;
                return a->order_ < b->order_;
            });
        inOrder_ = true;
    }
    return items_;
}

bool TColorSpanList::Contains(const tColorSpan* span) const {
    return std::any_of(items_.begin(), items_.end(),
                       [span](const std::unique_ptr<tColorSpan>& s) { return s.get() == span; });
}

void TColorSpanList::RemoveIf(const std::function<bool(const tColorSpan&)>& remove) {
    // Removing keeps the others' order, whatever it is.
    std::erase_if(items_, [&](const std::unique_ptr<tColorSpan>& s) { return remove(*s); });
}

}  // namespace quorvane
