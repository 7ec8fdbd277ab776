/*
 * Returns the user-visible texts of the account commands, each looked up through the local tr
 * under one translation context. The lookup happens at every call and nothing is cached, so a
 * translator installed later takes effect from the next call.
 */
#include "messages.h"

#include <QCoreApplication>

namespace kavrel::accounts::messages {

namespace {

// The context and the English literal together are the lookup key. Changing either leaves an
// existing translation unfound, and the English text is returned instead.
QString tr(const char* text)
{
    return QCoreApplication::translate("const_unit", text);
}

} // namespace

QString etitlul()
{
    // The trailing blank is part of the key as well as of the text.
    return tr("Kavrel - Recovery Password ");
}
QString emersi()
{
    return tr("Dear User,<br/><br/>Thanks for using Kavrel.");
}
QString einstructions()
{
    return tr("Here is your login credentials:");
}
QString euser()
{
    return tr("Email:");
}
QString epassword()
{
    return tr("Password:");
}
QString ereply()
{
    return tr("Please reply to this e-mail if you have any questions.");
}
QString information()
{
    return tr("Information");
}
// Reads on from the address: addressCanHaveAccount puts the address and a blank before it.
QString notvalid()
{
    return tr("Is not valid email address!");
}
QString sentemail()
{
    return tr("I sent an email to your address with your password");
}
QString mailwaits()
{
    return tr("Your request is recorded. The email with your password goes out as soon as the "
              "mail service runs.");
}
QString emailexist()
{
    return tr("The email address already exists in our database. Please log in or recover your "
              "password.");
}
QString notexist()
{
    return tr("The email address does not exist in our database. Please register.");
}
QString passwordnotexist()
{
    return tr("The password does not match your email address.");
}
QString accountdata()
{
    return tr("Account Data");
}
QString sdeluserdefault()
{
    return tr("You can not delete the current user!");
}
QString sdatasave()
{
    return tr("The data has been recorded.");
}
QString snotsuperuser()
{
    return tr("The current user is not Superuser and cannot perform this operation!");
}

} // namespace kavrel::accounts::messages
