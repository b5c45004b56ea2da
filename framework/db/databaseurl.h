#pragma once
// Opens a database named the way every program of the suite names it:
//   sqlite:PATH                                     the embedded default (one file, WAL)
//   postgresql://USER:PASSWORD@HOST:PORT/DBNAME     (user, password and port optional)
//   postgres://... is accepted as the same.

#include "framework/core/result.h"

#include <QSqlDatabase>
#include <QString>

namespace kpr {

struct DatabaseUrl
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path; // SQLite file
    QString host; // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString database;

    static Result<DatabaseUrl> parse(const QString &text);
    QString driver() const; // "QSQLITE" or "QPSQL"
    // The URL without its password, for logs and messages.
    QString display() const;
};

// Adds and opens a connection under connectionName (which must be new in this thread's
// use). SQLite gets WAL mode, a busy time-out and foreign keys on, so that the server's
// workers and the shell can share one file, and synchronous=FULL: a committed apuration or
// send-log row survives a power cut, not only a crash of the process.
Result<QSqlDatabase> openDatabase(const DatabaseUrl &url, const QString &connectionName);
Result<QSqlDatabase> openDatabase(const QString &url, const QString &connectionName);

} // namespace kpr
