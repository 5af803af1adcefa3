// The text a shop user hands to support from the local page's Help card:
// what the agent knows about itself in plain lines, with no secret in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/agent.h"

namespace navo {

struct DiagnosticsInput {
  navo::Status status;
  navo::StickerStatus sticker;
  std::vector<JobRecord> jobs;    // newest first; more than the status holds
  std::string logTail;            // the log's last lines, as read
  // Texts that must never show (the pairing token): each is replaced by
  // "[hidden]" wherever it appears, the log included.
  std::vector<std::string> secrets;
};

// Version, system, pairing (address, shop and agent, never the token), this
// PC's printers, the label printer, the recent labels, the folder watch, the
// update state, the sticker printer and the log's last lines.
std::string diagnosticsText(const DiagnosticsInput& in);

// The last `lines` lines of `text` (all of it when it has fewer).
std::string lastLines(std::string_view text, std::size_t lines);

}  // namespace navo
