#pragma once

// Runs the viewer's batch mode (--stats, --compare) as a user's script does, without an X display, and
// reads its lines of figures back. Header-only; KESTROVA_VIEWER_EXECUTABLE names the built program.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

struct BatchCommandResult {
    bool finished = false; // false: it did not start, crashed or ran out of time
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

inline BatchCommandResult runBatchCommand(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KESTROVA_VIEWER_EXECUTABLE, arguments);
    BatchCommandResult result;
    result.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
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
