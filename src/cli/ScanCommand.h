#pragma once
// `tovrex-cli scan [--json] FOLDER`: the folder scan of the window, with its songs listed in
// the order they are sent, or the refused file and why.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>

#include "songs/SongList.h"
#include "songs/SyxFile.h"

namespace CLI {
class App;
class Option;
class Validator;
} // namespace CLI

// Refuses an empty FOLDER as bad usage: it would otherwise name the current folder's parent or
// the root ("" + "/" + name), and a send of an unset shell variable must not reach "/".
[[nodiscard]] CLI::Validator NonEmptyFolder();

struct CScanOptions
{
    bool m_bJson = false;
    std::string m_strFolder;
    uint32_t m_nSyxGapMs = CSyxFile::kDefaultGapMs;
    CSongList::EFileChoice m_files = CSongList::EFileChoice::Auto;
};

// Adds `--syx-gap MS` (the pause after each message of a .syx file, on top of its time on a DIN
// cable; 0 to 60000) to command. scan, inspect and send all take it, so that all three show the
// same times.
CLI::Option* AddSyxGapOption(CLI::App& command, uint32_t& gapMs);

// Adds `--files mid|syx|all` (which files of a folder are loaded; without it, a folder's .mid
// files when it has one, else its .syx files) to command. scan and send take it.
CLI::Option* AddFileChoiceOption(CLI::App& command, CSongList::EFileChoice& choice);

// The line that says which files of the folder the last scan of list left out by kind, or "".
[[nodiscard]] std::string LeftOutText(const CSongList& list);

// Adds the `scan` subcommand and its options to app; returns it, so the caller can tell after
// parsing whether it was chosen.
CLI::App* AddScanCommand(CLI::App& app, CScanOptions& options);

// Scans the folder and prints the songs (aligned lines, or one JSON object). Returns 0 when the
// scan succeeded, 1 when it failed (the refused file, or the folder, named on err; in JSON on out).
int RunScanCommand(const CScanOptions& options, std::ostream& out, std::ostream& err);

// Why a scan of list failed, for people: "b.mid: too short" or the folder's reason.
[[nodiscard]] std::string ScanFailureText(const CSongList& list);
// "scan of FOLDER failed: b.mid: too short", or how many files were refused: one line.
[[nodiscard]] std::string ScanFailureSummary(const std::string& subject, const CSongList& list);
// Sets json's "refused" (the first file refused, or null when the folder itself failed) and
// "refusals" ([{"file": ..., "reason": ...}] for every file refused) as scan --json has them.
void AddRefusals(nlohmann::json& json, const CSongList& list);
// Says on err that subject ("scan of FOLDER") failed and why, naming every file refused.
void PrintScanFailure(const std::string& subject, const CSongList& list, std::ostream& err);
