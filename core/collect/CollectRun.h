#pragma once

#include "collect/CollectJob.h"
#include "ports/Dialogs.h"
#include "ports/Printer.h"
#include "ports/ProgressWindow.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

// What the teacher's side needs of the system: the dialogs, the printer, the progress window and the
// picture decoder, and the teacher's own files.
struct CollectServices {
    Dialogs &dialogs;
    Printer &printer;
    ProgressWindow &progress;
    PictureProbe probe;
    PictureDecoder decode;
    std::filesystem::path settingsFile;
    std::filesystem::path backupFolder; // the record goes here, never into the hand-in folder
};

enum class CollectOutcome {
    Printed,    // the job reached the spooler
    NotPrinted, // the teacher chose not to print (a chooser, the summary or the print dialog cancelled)
    Stopped,    // stopped in the progress window: nothing printed
    Failed,     // the folder could not be read or the job failed: said in an error box, nothing printed
};

// A lesson's collection from start to end: the folder (the one given, else the chooser
// "回収する提出先フォルダ" opening at the last folder collected or the hand-in folder), read only; every
// picture checked; the record for the grade book written; the summary and its question; the print dialog;
// then one job, the cover and the pictures, with "回収中 n/N" in the progress window. The folder chosen is
// stored as [回収] フォルダ=. `collectedAt` is the clock text ("yyyymmdd-hhnnss") of the start.
CollectOutcome runCollection(CollectServices &services, const std::optional<std::filesystem::path> &folder,
                             const std::string &collectedAt);

} // namespace pravelo
