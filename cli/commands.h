// commands.h — the subcommands of the command-line tool. Each takes the arguments after its
// name and returns the exit status: 0 success, 1 failure, 2 wrong usage.
#pragma once
#include <string>

#include "cli/args.h"

namespace kestrin::cli {

int cmdTemplates(const Args& args);
int cmdFields(const Args& args);
int cmdFill(const Args& args);
int cmdConfig(const Args& args);
int cmdPDF(const Args& args);
int cmdOFD(const Args& args);
int cmdPreview(const Args& args);
int cmdText(const Args& args);
int cmdExtract(const Args& args);
int cmdBatch(const Args& args);
int cmdCheck(const Args& args);

// usageError prints the running subcommand's usage from the command table, and where its help
// is, to standard error and returns 2.
int usageError();

// failure prints the message to standard error and returns 1.
int failure(const std::string& message);

}  // namespace kestrin::cli
