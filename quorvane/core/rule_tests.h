#pragma once
// The built-in judging of a message: seventeen rule tests on its headers and
// body, the table of known mass-mailing worms, and the fixed weights that
// turn the rules that hold into the spam, chain-letter and virus
// percentages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/heuristic_flags.h"

namespace quorvane {

class TPOPMsg;

struct THeuristicRuleResult {
    uint32_t Flags = 0;  // rule bits only (kRuleFlags)
    int SpamPercent = 0;
    int ChainLetterPercent = 0;
    int VirusPercent = 0;
};

// Runs every rule test on the parsed message and weighs the results.
THeuristicRuleResult RunHeuristicRuleTests(const TPOPMsg& message);

// p := p + (1 - p) * x, both first clamped to 0..1.
void AddProbability(double& p, double x);
// p := p - p * x, both first clamped to 0..1.
void SubtractProbability(double& p, double x);
// p * 100 rounded to the nearest whole number, halves to the even neighbour.
int ProbabilityPercent(double p);

// The header block split into lines: only CR LF pairs break lines, a lone CR
// or LF is dropped, empty lines are removed.
std::vector<std::string> SplitHeaderLines(std::string_view headerBlock);

// The values the rule tests trust or look for; fixed for the program.
// Image hosts whose pictures do not count as remote images.
extern const char* const kTrustedImagePrefixes[3];
// The web portal whose image addresses are trusted too.
extern const char* const kTrustedPortalDomain;
// The fake sender of one mass-mailing worm, and another worm's name.
extern const char* const kWormFakeSender;
extern const char* const kWormName;

}  // namespace quorvane
