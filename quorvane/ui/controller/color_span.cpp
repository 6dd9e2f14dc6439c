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
    // After every span of the same or a lower priority.
    const auto at = std::upper_bound(
        items_.begin(), items_.end(), priority,
        [](int p, const std::unique_ptr<tColorSpan>& s) { return p < s->priority_; });
    items_.insert(at, std::move(span));
    return added;
}

bool TColorSpanList::Contains(const tColorSpan* span) const {
    return std::any_of(items_.begin(), items_.end(),
                       [span](const std::unique_ptr<tColorSpan>& s) { return s.get() == span; });
}

void TColorSpanList::RemoveIf(const std::function<bool(const tColorSpan&)>& remove) {
    std::erase_if(items_, [&](const std::unique_ptr<tColorSpan>& s) { return remove(*s); });
}

void TColorSpanList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::unique_ptr<tColorSpan>& a, const std::unique_ptr<tColorSpan>& b) {
                         if (a->priority_ != b->priority_) return a->priority_ < b->priority_;
                         return a->order_ < b->order_;
                     });
}

}  // namespace quorvane
