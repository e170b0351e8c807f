#pragma once

#include <string>

#include "plugin/verdict.h"

// The verdict in the dialects of engines other than the Nagios family. Each
// renderer takes only the verdict, so that every format carries the same
// facts of the same run. Report() (verdict.h) is the Nagios one.
namespace plugin {

// One JSON object on one line, for a Zabbix master item.
std::string RenderJson(const Verdict& verdict);

// A plain decimal (ParseNumber's) in JSON's number grammar: "007" gives
// "7", ".5" gives "0.5", "5." gives "5".
std::string JsonNumber(const std::string& decimal);

// The Prometheus text exposition format, as node_exporter's textfile
// collector reads it: no timestamps, every series labelled with the
// settings file, so that the files of several checks can stand side by side.
std::string RenderPrometheus(const Verdict& verdict);

// One Checkmk local-check line: state, service, metrics, text.
std::string RenderCheckmk(const Verdict& verdict);

// The verdict of a command line that the plugin cannot use: UNKNOWN, the
// check's own failure, and no tool run.
Verdict UsageVerdict(const std::string& error, const Options& options);

// Writes text to path so that a reader sees the old file or the new one,
// never a part: a temporary file in the same folder, made readable by
// everyone (it holds no secret, and the collector runs as its own user),
// then renamed over path. Returns why it failed, or "".
std::string WriteTextfile(const std::string& path, const std::string& text);

}  // namespace plugin
