#pragma once

#include "base/DialUpLink.h"
#include "base/ErrorHandler.h"
#include "base/Notifications.h"
#include "base/Options.h"
#include "base/Settings.h"
#include "base/StatusModel.h"
#include "db/ArticleStore.h"
#include "db/BinaryStore.h"
#include "db/Databases.h"
#include "db/GroupStore.h"
#include "filter/CurrentFilter.h"
#include "filter/FilterEngine.h"
#include "filter/FlaggedArticles.h"
#include "decode/DecodeRun.h"
#include "filter/HeaderCleanup.h"
#include "nntp/ArticleCollector.h"
#include "nntp/BodyRetrieval.h"
#include "nntp/Connection.h"
#include "nntp/HeaderRetrieval.h"
#include "nntp/NewsgroupList.h"
#include "program/ArticleCommands.h"
#include "program/MaintenanceCommands.h"
#include "program/NzbCommands.h"
#include "program/BodyCommands.h"
#include "program/OnlineCommands.h"
#include "program/SetRepair.h"
#include "program/Startup.h"
#include "program/WorkInProgress.h"

#include <QString>

namespace tolvane {

class CredentialStore;
class DialUp;
class Prompter;

// Where the program keeps its settings and its data.
struct ProgramPaths {
    QString settingsFile;   // $XDG_CONFIG_HOME/Tolv32/Tolv32.conf
    QString programFolder;  // $XDG_DATA_HOME/Tolvane: databases, Filters, Binaries, Data, Articles
    static ProgramPaths standard();
};

// The root object: owns every subsystem and wires them together.
class Program {
public:
    Program(const ProgramPaths& paths, Prompter& prompter, CredentialStore& credentials, DialUp& dialUpBackend);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const ProgramPaths paths;
    Prompter& prompter;
    StatusModel status;
    Notifications notifications;
    Options options;
    DialUpLink dialUp;
    ErrorHandler errors;
    Settings settings;
    Databases databases;
    ArticleStore articles;
    GroupStore groups;
    CurrentFilter filter;
    BinaryStore binaries;
    Connection connection;
    ArticleCollector articleCollector;
    NewsgroupList newsgroups;
    HeaderRetrieval headers;
    DecodeRun decoder;
    HeaderCleanup cleanup;
    WorkInProgress work;  // what runs, asked before a command that would touch its data
    OnlineCommands online;
    FlaggedArticles flagged;  // the Articles tab's list
    FilterEngine filterEngine;
    ArticleCommands articleCommands;
    MaintenanceCommands maintenance;
    BodyRetrieval bodies;
    SetRepair repair;  // of the par2 sets a body retrieval wrote files of
    BodyCommands bodyCommands;
    NzbCommands nzb;
    Startup startup;
};

}  // namespace tolvane
