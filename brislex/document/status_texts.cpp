/*
 * Turns status codes into message texts and decides how the end of a recording is reported. A
 * status is mapped to a string number by binary search, then to a text from the string table, with
 * a numbered fallback for unlisted codes. ReportRecordingResult picks between the two dialogs of
 * the report port and the plain message box, which uses that same mapping.
 */
#include "brislex/document/status_texts.h"

#include <algorithm>
#include <iterator>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"

namespace brislex {
namespace {

// Rows must stay in rising order of status, because StatusStringId halves the table.
struct StatusText {
    uint32_t status;
    uint32_t string;
};

// Sorted by status.
constexpr StatusText kStatusTexts[] = {
    {0, 751},    {1, 165},    {2, 750},    {3, 752},    {4, 753},    {5, 754},    {7, 167},
    {8, 756},    {9, 757},    {10, 758},   {11, 759},   {12, 224},   {13, 760},   {14, 344},
    {15, 761},   {16, 234},   {17, 291},   {18, 762},   {19, 763},   {23, 765},   {24, 766},
    {25, 767},   {50, 768},   {51, 769},   {52, 770},   {100, 771},  {102, 772},  {103, 773},
    {104, 774},  {105, 775},  {106, 776},  {107, 777},  {108, 778},  {109, 779},  {110, 780},
    {111, 781},  {112, 782},  {113, 783},  {200, 784},  {201, 785},  {202, 786},  {203, 787},
    {204, 788},  {205, 789},  {206, 790},  {210, 791},  {211, 792},  {212, 793},  {220, 794},
    {230, 795},  {231, 796},  {300, 797},  {301, 798},  {303, 799},  {400, 800},  {401, 801},
    {402, 802},  {404, 803},  {405, 804},  {410, 805},  {411, 806},  {412, 830},  {413, 831},
    {415, 833},  {418, 507},  {419, 844},  {600, 807},  {601, 808},  {700, 809},  {1000, 810},
    {1001, 811}, {1002, 834}, {1003, 812}, {1004, 813}, {1005, 814}, {1006, 815}, {1007, 816},
    {1008, 817}, {1009, 818}, {1010, 819}, {1011, 820}, {1012, 821}, {1013, 822}, {1014, 823},
    {1015, 824}, {1016, 825}, {1017, 826}, {1018, 827}, {1019, 828},
};

constexpr uint32_t kUnderrun = 1012;
constexpr uint32_t kIncompatible = 1013;

bool showsRecordError(uint32_t status) {
    // 1013 is left out, so an incompatible disc is reported by the message box.
    return (status >= 100 && status <= 113) || (status >= 1003 && status <= 1012) || status == 1014;
}

}  // namespace

uint32_t StatusStringId(uint32_t status, int context) {
    // Replaced before the search, so a live audio underrun gives string 822 instead of 821.
    if (status == kUnderrun && context == kContextLiveAudio) status = kIncompatible;
    auto it = std::lower_bound(std::begin(kStatusTexts), std::end(kStatusTexts), status,
                               [](const StatusText& e, uint32_t v) { return e.status < v; });
    return it != std::end(kStatusTexts) && it->status == status ? it->string : 0;
}

std::string GetStatusMessage(uint32_t status, int context) {
    // 0 can stand for "not listed" because no row uses it as a string number.
    if (uint32_t id = StatusStringId(status, context)) return LoadString(id);
    return FormatString(IDS_ERROR_CODE, {std::to_string(status)});
}

void ShowStatusMessage(uint32_t status, int context) {
    ShowMessage(GetStatusMessage(status, context));
}

void ReportRecordingResult(uint32_t status, int context) {
    RecordingReportPort* report = CurrentPorts().report;
    // The status is tested as it came: 1012 opens the record-error dialog even for live audio, as
    // the replacement happens only in StatusStringId.
    if (status == 0 || showsRecordError(status)) {
        if (!report) {
            // Without a report port the result goes to the log, and no message box is shown
            // instead.
            LogLine("recording result " + std::to_string(status) + " without a window");
        } else if (status == 0) {
            report->showResultDialog(context);
        } else {
            report->showRecordErrorDialog(status);
        }
        return;
    }
    ShowStatusMessage(status, context);
}

}  // namespace brislex
