#pragma once
// Converts a metafile to SVG in a child process: the helper
// rtfsearch-metafile, found beside the running program, runs with limits on
// its processor time, address space and output, and is killed when it takes
// longer than metafilebounds allow. The metafile goes in on its standard
// input and the SVG comes back on its standard output; no shell, no search
// path, nothing of the user's environment.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "document/metafilekind.h"

struct MetafileConversion
{
    QByteArray svg;          // empty when the metafile could not be converted
    bool timedOut = false;   // the helper was killed for taking too long
};

MetafileConversion convertMetafile(MetafileKind kind, QByteArrayView metafile);

// The helper's path, empty when it is missing. Installed, it sits beside
// the program; in the build tree, tests and tools run from a folder below it.
QString metafileHelperPath();

// Helpers started by this process so far; metafiles are converted only when
// they are first shown.
int metafileConversionsStarted();
