#pragma once

#include <QString>

namespace kavrel::accounts::messages {

// The user-visible texts of the account and record commands, one table.
QString etitlul();
QString emersi();
QString einstructions();
QString euser();
QString epassword();
QString ereply();
QString information();
QString notvalid();
QString sentemail();
QString mailwaits();
QString emailexist();
QString notexist();
QString passwordnotexist();
QString accountdata();
QString sdeluserdefault();
QString sdatasave();
QString snotsuperuser();

} // namespace kavrel::accounts::messages
