#pragma once

#include <QString>

namespace pravelo {

// The folders the choice is made from.
struct PlaceCandidates {
    QString programFolder;  // the executable's folder
    QString configFolder;   // the user's configuration folder for this program
    QString picturesFolder; // the user's pictures folder
};

// Where the settings file and the backups go for this run.
struct ProgramPlaces {
    QString settingsFile;
    QString backupFolder; // the folder that receives the backups themselves
    // A failure on the way (a prepared settings file that could not be copied), to be shown once the window
    // is up; empty when there was none.
    QString problem;
};

// The executable's folder, QStandardPaths' AppConfigLocation and PicturesLocation.
PlaceCandidates standardPlaceCandidates();

// Next to the executable whenever a file can be created there (a copy on a stick or in the user's own
// folder). Otherwise the backups go to "Pravelo/BACKUP/" in the pictures folder and the settings to the
// configuration folder (made here), first copied from the file next to the executable when there is one (a
// teacher's prepared name template, angle and mode still apply); a writable settings file in a folder that
// takes no new files stays where it is and is updated in place. Decided by trying, once, at start.
ProgramPlaces chooseProgramPlaces(const PlaceCandidates &candidates);

// True when a new file can be created in `folder` (one is made and removed again).
bool canCreateFilesIn(const QString &folder);

} // namespace pravelo
