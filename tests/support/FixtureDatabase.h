#pragma once

#include "TestServer.h"

#include <QString>
#include <QStringList>

// A generated database that exercises what a backup must carry: base tables on
// InnoDB, MyISAM and MEMORY, a view, a trigger, a stored routine, a foreign key, a
// blob column, Chinese text and a few thousand rows. Dropped first when it exists.
bool CreateFixtureDatabase(const TestServer& server, const QString& database, QString* why);

// The base tables CreateFixtureDatabase makes, sorted by name.
QStringList FixtureBaseTables();
// Its view(s), which a backup skips.
QStringList FixtureViews();

// The Sakila sample of ../shared/testdata/sakila (found from QM_SOURCE_DIR), loaded
// into `database`. False with a plain reason when the sample is absent or fails to load.
bool LoadSakila(const TestServer& server, const QString& database, QString* why);
