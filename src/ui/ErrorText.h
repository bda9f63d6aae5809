#pragma once

#include "models/Error.h"
#include "models/PlayStep.h"

#include <QCoreApplication>
#include <QString>

namespace orv::ui {

// The one place where an error becomes what the player reads: what happened and what to do, in
// Russian. The error's English detail is for the log and never appears here.
class ErrorText {
    Q_DECLARE_TR_FUNCTIONS(ErrorText)

public:
    static QString describe(const models::Error& error);
    // The message under the download screen's failure headline, naming the step that failed.
    static QString playFailure(models::PlayStep step, const models::Error& error, int javaVersion);
    // The download screen's failure headline: what could not be done, by the step that failed.
    static QString playFailureTitle(models::PlayStep step);
    static QString serverListFailure(const models::Error& error);
    // Just the description: a refusal shows the server's own words.
    static QString loginFailure(const models::Error& error);
    // "1,2 ГБ", "350 МБ", "12 КБ", "512 Б": binary units, one decimal below 10 of a unit.
    static QString sizeText(qint64 bytes);
};

} // namespace orv::ui
