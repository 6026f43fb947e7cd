#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

// The folders the choice is made from; each front end finds them its own way.
struct PlaceCandidates {
    std::filesystem::path programFolder;  // the executable's folder
    std::filesystem::path configFolder;   // the user's configuration folder for this program
    std::filesystem::path picturesFolder; // the user's pictures folder
};

// Where the settings file and the backups go for this run.
struct ProgramPlaces {
    std::filesystem::path settingsFile;
    std::filesystem::path backupFolder; // the folder that receives the backups themselves
    // A failure on the way (a prepared settings file that could not be copied), to be shown once the window
    // is up (UTF-8); empty when there was none.
    std::string problem;
};

// Next to the executable whenever a file can be created there (a copy on a stick or in the user's own
// folder). Otherwise the backups go to "Pravelo/BACKUP/" in the pictures folder and the settings to the
// configuration folder (made here), first copied from the file next to the executable when there is one (a
// teacher's prepared name template, angle and mode still apply); a writable settings file in a folder that
// takes no new files stays where it is and is updated in place. Decided by trying, once, at start.
// With `seed` false (the self-check) nothing is copied: the places are the same, the user's files untouched.
ProgramPlaces chooseProgramPlaces(const PlaceCandidates &candidates, bool seed = true);

// Where pictures wait that the hand-in folder did not take: "未提出" beside the backup folder, in the user's
// own place.
std::filesystem::path handInOutbox(const std::filesystem::path &backupFolder);

} // namespace pravelo
