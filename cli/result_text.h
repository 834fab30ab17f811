#pragma once
#include <string>

#include "compressor/run_result.h"

namespace cli {

// The run's figures as the window's statistics lines, one per line.
std::string FormatResultText(const compressor::RunResult& result);

// The files the file system left as they were, counted by cause; empty when there are none.
std::string FormatUnchangedSummary(const compressor::RunResult& result);

}  // namespace cli
