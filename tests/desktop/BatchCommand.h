#pragma once

// Runs the viewer's batch mode (--stats, --compare) as a user's script does, without an X display, and
// reads its lines of figures back. KESTROVA_VIEWER_EXECUTABLE names the built program.

#include "ProgramRun.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

inline ProgramResult runBatchCommand(const QStringList& arguments) {
    return runProgram(KESTROVA_VIEWER_EXECUTABLE, arguments, environmentWithoutDisplay());
}

inline QStringList outputLines(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The tab-separated rows under the header, each as a map from the header's names to the fields' text.
// A row whose field count differs from the header's is a row of its own with the key "" set.
inline std::vector<QMap<QString, QString>> tsvRows(const QByteArray& output) {
    const QStringList lines = outputLines(output);
    std::vector<QMap<QString, QString>> rows;
    if (lines.isEmpty()) return rows;
    const QStringList names = lines.first().split('\t');
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split('\t');
        QMap<QString, QString> row;
        if (fields.size() != names.size()) row[""] = lines[i];
        for (int k = 0; k < names.size() && k < fields.size(); ++k)
            row[names[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

// The JSON objects, one per line; a line that is not one gives an empty object.
inline std::vector<QJsonObject> jsonRows(const QByteArray& output) {
    std::vector<QJsonObject> rows;
    for (const QString& line : outputLines(output))
        rows.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return rows;
}
