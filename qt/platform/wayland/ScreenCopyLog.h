#pragma once

#include <QLoggingCategory>

// Which way the screen is copied and why, off unless asked for:
// QT_LOGGING_RULES="pravelo.screencopy.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcScreenCopy)
