#include "result_text.h"

#include "compressor/statistics_lines.h"

namespace cli {

std::string FormatResultText(const compressor::RunResult& result) {
  std::string text;
  for (const std::string& line :
       {compressor::AllFilesCountLine(result.AllFilesCount),
        compressor::CompressedFilesCountLine(result.CompressedFilesCount),
        compressor::AllFilesSizeLine(result.AllFilesSize), compressor::FilesSizeOnDiskLine(result.FilesSizeOnDisk),
        compressor::RealFilesSizeOnDiskLine(result.RealFilesSizeOnDisk),
        compressor::AlreadySavedSpaceLine(result.FilesSizeOnDisk, result.RealFilesSizeOnDisk),
        compressor::SavedSpaceLine(result.SavedSpace, result.stretch, result.TryFile)}) {
    text += line + "\n";
  }
  return text;
}

}  // namespace cli
