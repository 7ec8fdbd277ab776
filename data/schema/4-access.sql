-- Fleet database schema of Kavrel Alerts, part 4 of 5: who may do what.
--
-- The client's account (the one in kavrel.ini) is a member of kavrel_client;
-- the alert service's account is a member of kavrel_alert. Neither owns a
-- table: the installation's owner account runs this part (kavrel-setup
-- schema), and every statement here can run again on a database that has it.
--
-- Before a sign-in a client session sees no row and writes none: the row
-- policies below compare every row's group with the group this server
-- session is bound to, and an unbound session has none. The only way to bind
-- a session is kavrel.sign_in, which checks the address and the password
-- here, in the server (pgcrypto), and then writes the binding into
-- kavrel_private.session, which no client may write. A binding holds for the
-- server process that made it and only while that process lives: it is keyed
-- by the process id and the process's start time, which the session reads
-- from the server's own activity view, so a later process that reuses the id
-- finds a binding of another start time and is bound to nothing.
--
-- Client sessions write no sent flag (column privileges), read no password
-- (column privileges), and change vehicles and users only when the bound
-- user is a superuser of the group (row policies).

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'kavrel_client') THEN
        CREATE ROLE kavrel_client NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'kavrel_alert') THEN
        CREATE ROLE kavrel_alert NOLOGIN;
    END IF;
END
$$;

-- Nobody but the database's owner creates objects in the public schema (the
-- default of newer servers, not of databases made before them).
REVOKE CREATE ON SCHEMA public FROM PUBLIC;

-- What only the functions below read and write.
CREATE SCHEMA IF NOT EXISTS kavrel_private;
REVOKE ALL ON SCHEMA kavrel_private FROM PUBLIC;

-- pgcrypto has a schema of its own that no client may use. Installed by an
-- owner who is no superuser (pgcrypto is a trusted extension), its
-- functions belong to the server's bootstrap superuser, so no REVOKE of the
-- owner takes their EXECUTE right from PUBLIC: the schema's usage right is
-- what keeps clients from them. An installation that had it in
-- kavrel_private (which clients use) gets it moved; nothing depends on it
-- but by name.
CREATE SCHEMA IF NOT EXISTS kavrel_crypto;
REVOKE ALL ON SCHEMA kavrel_crypto FROM PUBLIC;
DO $$
BEGIN
    IF EXISTS (SELECT FROM pg_catalog.pg_extension
               WHERE extname = 'pgcrypto' AND extnamespace = 'kavrel_private'::regnamespace) THEN
        DROP EXTENSION pgcrypto;
    END IF;
END
$$;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA kavrel_crypto;

-- The server sessions bound to a user by a sign-in.
CREATE TABLE IF NOT EXISTS kavrel_private.session (
    pid integer PRIMARY KEY,
    backend_start timestamptz NOT NULL,
    id_user bigint NOT NULL,
    id_group bigint, -- a user of no group sees no group's rows
    superuser boolean NOT NULL
);

-- Wrong passwords in a row per address; a sign-in succeeding clears them.
CREATE TABLE IF NOT EXISTS kavrel_private.sign_in_failure (
    email varchar(80) PRIMARY KEY,
    failures integer NOT NULL,
    last_failure timestamptz NOT NULL
);

-- The account e-mails a client asked for: a registration's first password
-- or a recovery's new one. The alert service makes the password, mails it,
-- and only then stores its hash (kavrel_alerts.finish_account_mail), so that
-- nobody but the address's owner ever learns it, and a recovery whose e-mail
-- failed leaves the stored password as it was. outcome is null while the
-- request waits, then 'sent' or why the e-mail could not go out; the client
-- that asked reads it (kavrel.account_mail_outcome).
CREATE TABLE IF NOT EXISTS kavrel_private.account_mail (
    id_request bigserial PRIMARY KEY,
    id_user bigint NOT NULL, -- with email, the user's row: a row whose address
    email varchar(80) NOT NULL, -- changed since gets no password mailed elsewhere
    kind text NOT NULL CHECK (kind IN ('registration', 'recovery')),
    requested timestamptz DEFAULT now() NOT NULL,
    requester integer NOT NULL, -- the asking session's process id
    outcome text
);
-- Client-made passwords and their undo tokens, of earlier installations.
DROP FUNCTION IF EXISTS kavrel.register(text, text);
DROP FUNCTION IF EXISTS kavrel.recover(text, text);
DROP FUNCTION IF EXISTS kavrel.undo_recovery(uuid);
DROP FUNCTION IF EXISTS kavrel.end_recovery(uuid);
DROP TABLE IF EXISTS kavrel_private.recovery;

-- Installation values the functions need (bcrypt_cost), written by
-- kavrel-setup schema.
CREATE TABLE IF NOT EXISTS kavrel_private.setting (
    name text PRIMARY KEY,
    value text NOT NULL
);

-- The interface of the client and the alert service.
CREATE SCHEMA IF NOT EXISTS kavrel;
REVOKE ALL ON SCHEMA kavrel FROM PUBLIC;
GRANT USAGE ON SCHEMA kavrel TO kavrel_client, kavrel_alert;

-- This session's binding, if a sign-in made it in this very server process;
-- no row otherwise. Runs with the caller's rights: the activity view shows
-- a session its own start time, and the binding table's row policy shows a
-- session the rows of its own process id only.
CREATE OR REPLACE FUNCTION kavrel.session_binding() RETURNS SETOF kavrel_private.session
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT s.* FROM kavrel_private.session s
    WHERE s.pid = pg_backend_pid()
      AND s.backend_start = (SELECT a.backend_start FROM pg_stat_get_activity(pg_backend_pid()) a)
$$;

-- The bound group (null: none), user, and whether the user is a superuser.
CREATE OR REPLACE FUNCTION kavrel.session_group() RETURNS bigint
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$ SELECT b.id_group FROM kavrel.session_binding() b $$;

CREATE OR REPLACE FUNCTION kavrel.session_user_id() RETURNS bigint
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$ SELECT b.id_user FROM kavrel.session_binding() b $$;

CREATE OR REPLACE FUNCTION kavrel.session_superuser() RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$ SELECT coalesce((SELECT b.superuser FROM kavrel.session_binding() b), false) $$;

-- A stored password as pgcrypto's bcrypt reads it: the same algorithm under
-- the older prefix $2a$ (the client's own hashes are $2b$).
CREATE OR REPLACE FUNCTION kavrel_private.bcrypt_setting(stored text) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT CASE WHEN stored ~ '^\$2[aby]\$[0-9]{2}\$[./A-Za-z0-9]{53}$'
                THEN '$2a$' || substr(stored, 5) END
$$;

-- Checks the address and the password, and binds this server session to the
-- user and the group. Answers 'signed-in', 'unknown' (no such address) or
-- 'refused' (a wrong password, or too many of them lately). A password
-- still stored as typed is replaced by its hash, and the first sign-in
-- confirms the account. backend_start is the caller's own start time
-- (kavrel.sign_in passes it): a value of another process binds nothing any
-- session can use.
CREATE OR REPLACE FUNCTION kavrel_private.sign_in(
    p_email text, p_password text, p_backend_start timestamptz) RETURNS text
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, kavrel_crypto, public, pg_temp
AS $$
DECLARE
    account record;
    setting text;
    failure record;
    matches boolean;
BEGIN
    -- This process's binding, and those of processes that have ended.
    DELETE FROM kavrel_private.session
    WHERE pid = pg_backend_pid() OR pid NOT IN (SELECT a.pid FROM pg_stat_get_activity(NULL) a);
    IF p_email IS NULL OR p_password IS NULL OR p_backend_start IS NULL THEN
        RETURN 'refused';
    END IF;
    SELECT u.id_user, u.id_group, u.superuser, u.password, u.confirmed INTO account
    FROM public.user_table u WHERE u.email = p_email ORDER BY u.id_user LIMIT 1;
    IF NOT FOUND THEN
        RETURN 'unknown';
    END IF;

    -- Five wrong passwords in a row lock the address for a minute per
    -- further attempt, up to fifteen, right password or not.
    SELECT f.failures, f.last_failure INTO failure
    FROM kavrel_private.sign_in_failure f WHERE f.email = p_email;
    IF FOUND AND failure.failures >= 5
       AND failure.last_failure > now() - least(failure.failures - 4, 15) * interval '1 minute' THEN
        UPDATE kavrel_private.sign_in_failure
        SET failures = failures + 1, last_failure = now() WHERE email = p_email;
        RETURN 'refused';
    END IF;

    setting := kavrel_private.bcrypt_setting(account.password);
    IF setting IS NOT NULL THEN
        matches := crypt(p_password, setting) = setting;
    ELSE
        -- A password stored as typed (an older installation's rows).
        matches := coalesce(account.password, '') <> '' AND account.password = p_password;
    END IF;

    IF NOT matches THEN
        INSERT INTO kavrel_private.sign_in_failure AS f (email, failures, last_failure)
        VALUES (p_email, 1, now())
        ON CONFLICT (email) DO UPDATE SET failures = f.failures + 1, last_failure = now();
        RETURN 'refused';
    END IF;

    DELETE FROM kavrel_private.sign_in_failure WHERE email = p_email;
    IF setting IS NULL OR NOT account.confirmed THEN
        -- Housekeeping that the sign-in does not wait for: a row refusing
        -- it (a constraint, a lock time-out) leaves the sign-in standing.
        BEGIN
            UPDATE public.user_table SET
                password = CASE WHEN setting IS NULL
                    THEN crypt(p_password, gen_salt('bf', coalesce((SELECT value::integer
                        FROM kavrel_private.setting WHERE name = 'bcrypt_cost'), 12)))
                    ELSE password END,
                confirmed = true
            WHERE id_user = account.id_user AND email = p_email;
        EXCEPTION WHEN OTHERS THEN
            RAISE WARNING 'kavrel.sign_in: % could not be confirmed: %', p_email, SQLERRM;
        END;
    END IF;
    INSERT INTO kavrel_private.session (pid, backend_start, id_user, id_group, superuser)
    VALUES (pg_backend_pid(), p_backend_start, account.id_user, account.id_group, account.superuser);
    RETURN 'signed-in';
END
$$;

CREATE OR REPLACE FUNCTION kavrel.sign_in(p_email text, p_password text) RETURNS text
    LANGUAGE sql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT kavrel_private.sign_in(p_email, p_password,
        (SELECT a.backend_start FROM pg_stat_get_activity(pg_backend_pid()) a))
$$;

-- Ends this session's binding.
CREATE OR REPLACE FUNCTION kavrel.sign_out() RETURNS void
    LANGUAGE sql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    DELETE FROM kavrel_private.session WHERE pid = pg_backend_pid()
$$;

-- Whether any account has the address: all a new account's check needs.
CREATE OR REPLACE FUNCTION kavrel.email_exists(p_email text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM public.user_table WHERE email = p_email)
$$;

-- Queues the account e-mail of kind for the user and wakes the alert
-- service; answers the request's key. One request per user and kind at a
-- time: asking again answers the one that waits, or was sent just now.
CREATE OR REPLACE FUNCTION kavrel_private.request_account_mail(
    p_user bigint, p_email text, p_kind text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, pg_temp
AS $$
DECLARE
    request bigint;
BEGIN
    DELETE FROM kavrel_private.account_mail
    WHERE outcome IS NOT NULL AND requested < now() - interval '1 day';
    -- A request still waiting, or one sent within the last minute: asking
    -- again neither floods the address nor changes the password once more.
    SELECT m.id_request INTO request FROM kavrel_private.account_mail m
    WHERE m.id_user = p_user AND m.email = p_email AND m.kind = p_kind
      AND (m.outcome IS NULL OR (m.outcome = 'sent' AND m.requested > now() - interval '1 minute'))
    ORDER BY m.outcome IS NULL DESC, m.id_request DESC LIMIT 1;
    IF FOUND THEN
        UPDATE kavrel_private.account_mail SET requester = pg_backend_pid()
        WHERE id_request = request;
    ELSE
        INSERT INTO kavrel_private.account_mail (id_user, email, kind, requester)
        VALUES (p_user, p_email, p_kind, pg_backend_pid()) RETURNING id_request INTO request;
    END IF;
    PERFORM pg_notify('kavrel_account_mail', request::text);
    RETURN request;
END
$$;

-- A new group and its first user, a superuser, without a password: the
-- alert service mails one. Answers the account e-mail's request, or null
-- when the address has an account already.
CREATE OR REPLACE FUNCTION kavrel.register(p_email text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, pg_temp
AS $$
DECLARE
    new_group bigint;
    new_user bigint;
BEGIN
    IF p_email IS NULL THEN
        RETURN NULL;
    END IF;
    -- The client checks the address in full; what would reach the mail
    -- service as no address at all is refused here too.
    IF position('@' IN p_email) = 0 OR p_email ~ '[[:cntrl:]]' THEN
        RAISE EXCEPTION 'a new account needs an e-mail address' USING ERRCODE = '22023';
    END IF;
    -- One registration of an address at a time.
    PERFORM pg_advisory_xact_lock(hashtext('kavrel.register'), hashtext(p_email));
    IF EXISTS (SELECT 1 FROM public.user_table WHERE email = p_email) THEN
        RETURN NULL;
    END IF;
    INSERT INTO public.group_table DEFAULT VALUES RETURNING id_group INTO new_group;
    INSERT INTO public.user_table (email, password, id_group, data_register, superuser)
    VALUES (p_email, NULL, new_group, now(), true) RETURNING id_user INTO new_user;
    RETURN kavrel_private.request_account_mail(new_user, p_email, 'registration');
END
$$;

-- The recovery: asks the alert service for a new password for the address.
-- The stored one stays until the new one went out. Answers the request, or
-- null when the address has no account.
CREATE OR REPLACE FUNCTION kavrel.recover(p_email text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, pg_temp
AS $$
DECLARE
    account bigint;
BEGIN
    SELECT u.id_user INTO account
    FROM public.user_table u WHERE u.email = p_email ORDER BY u.id_user LIMIT 1;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    RETURN kavrel_private.request_account_mail(account, p_email, 'recovery');
END
$$;

-- Whether an alert service runs: each one says, every ProbeSeconds, until
-- when it will say so again (kavrel_alerts.report_alive). A client that
-- asked for an account e-mail does not wait for a service that is not there.
CREATE OR REPLACE FUNCTION kavrel.alert_service_running() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT coalesce((SELECT s.value::numeric > extract(epoch FROM now())
                     FROM kavrel_private.setting s
                     WHERE s.name = 'alert_service_alive_until'), false)
$$;

-- What became of a request this session made: null while it waits, 'sent',
-- or why its e-mail could not go out. Null for another session's request.
CREATE OR REPLACE FUNCTION kavrel.account_mail_outcome(p_request bigint) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT m.outcome FROM kavrel_private.account_mail m
    WHERE m.id_request = p_request AND m.requester = pg_backend_pid()
$$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA kavrel FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA kavrel_private FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel.session_binding(), kavrel.session_group(),
    kavrel.session_user_id(), kavrel.session_superuser(),
    kavrel.sign_in(text, text), kavrel.sign_out(), kavrel.email_exists(text),
    kavrel.register(text), kavrel.recover(text), kavrel.account_mail_outcome(bigint),
    kavrel.alert_service_running() TO kavrel_client;
-- kavrel.sign_in and the session functions run with the caller's rights and
-- reach these through the schema's usage right alone: the definer function
-- checks the password, the table shows a session its own process only.
GRANT USAGE ON SCHEMA kavrel_private TO kavrel_client;
GRANT EXECUTE ON FUNCTION kavrel_private.sign_in(text, text, timestamptz) TO kavrel_client;
GRANT SELECT ON kavrel_private.session TO kavrel_client;
ALTER TABLE kavrel_private.session ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_process ON kavrel_private.session;
CREATE POLICY own_process ON kavrel_private.session FOR SELECT TO kavrel_client
    USING (pid = pg_backend_pid());

-- The fleet tables: no right for anybody but their owner, then what each
-- role needs, column by column.
REVOKE ALL ON public.group_table, public.user_table, public.auto_table,
    public.inspection_table, public.vignette_table, public.insurance_table,
    public.casco_table, public.accessory_table FROM PUBLIC, kavrel_client, kavrel_alert;

GRANT SELECT ON public.group_table TO kavrel_client;
GRANT SELECT (id_user, email, data_register, confirmed, id_group, superuser),
    INSERT (email, password, data_register, confirmed, id_group, superuser),
    UPDATE (email, data_register, id_group, superuser), DELETE
    ON public.user_table TO kavrel_client;
GRANT SELECT, DELETE,
    INSERT (id_group, id_auto, registration_number, chassis_series, date_register, managed,
        warranty_expiration_date, days_before_warranty_expiration_date, lease_expiration_date,
        days_before_lease_expiration_date, guser),
    UPDATE (id_group, registration_number, chassis_series, date_register, managed,
        warranty_expiration_date, days_before_warranty_expiration_date, lease_expiration_date,
        days_before_lease_expiration_date, guser)
    ON public.auto_table TO kavrel_client;
GRANT SELECT, DELETE,
    INSERT (id_auto, id_inspection, date_inspection, days_before_inspection_expiration_date,
        date_change, guser),
    UPDATE (id_auto, date_inspection, days_before_inspection_expiration_date, date_change, guser)
    ON public.inspection_table TO kavrel_client;
GRANT SELECT, DELETE,
    INSERT (id_auto, id_vignette, date_vignette, days_before_vignette_expiration_date,
        date_change, guser),
    UPDATE (id_auto, date_vignette, days_before_vignette_expiration_date, date_change, guser)
    ON public.vignette_table TO kavrel_client;
GRANT SELECT, DELETE,
    INSERT (id_auto, id_insurance, date_insurance, days_before_insurance_expiration_date,
        date_change, broker, phone, insurer, guser),
    UPDATE (id_auto, date_insurance, days_before_insurance_expiration_date, date_change, broker,
        phone, insurer, guser)
    ON public.insurance_table TO kavrel_client;
GRANT SELECT, DELETE,
    INSERT (id_auto, id_casco, date_casco, days_before_casco_expiration_date, date_change,
        broker, phone, insurer, guser),
    UPDATE (id_auto, date_casco, days_before_casco_expiration_date, date_change, broker, phone,
        insurer, guser)
    ON public.casco_table TO kavrel_client;
GRANT SELECT, DELETE,
    INSERT (id_auto, id_accessory, date_extinguisher, days_before_expiration_extinguisher,
        date_kit, days_before_expiration_kit, date_change, guser),
    UPDATE (id_auto, date_extinguisher, days_before_expiration_extinguisher, date_kit,
        days_before_expiration_kit, date_change, guser)
    ON public.accessory_table TO kavrel_client;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO kavrel_client;

-- The alert service reads every group's dates and addresses and writes the
-- sent flags only.
GRANT SELECT ON public.group_table, public.auto_table, public.inspection_table,
    public.vignette_table, public.insurance_table, public.casco_table, public.accessory_table
    TO kavrel_alert;
GRANT SELECT (id_user, email, data_register, confirmed, id_group, superuser)
    ON public.user_table TO kavrel_alert;
GRANT UPDATE (sent_warranty, sent_lease) ON public.auto_table TO kavrel_alert;
GRANT UPDATE (sent) ON public.inspection_table, public.vignette_table, public.insurance_table,
    public.casco_table TO kavrel_alert;
GRANT UPDATE (sent_extinguisher, sent_kit) ON public.accessory_table TO kavrel_alert;

-- Row policies: a client session sees and changes its own group's rows only.
-- Each is dropped and made anew, so that a run on a database that has them
-- leaves them as this file says. Each asks for the session's binding in a
-- subquery of its own, which the server evaluates once per statement; a
-- bare call would run the function again for every row the statement looks
-- at (the main report looks at thousands).
DO $$
DECLARE
    fleet_table text;
    record_table text;
BEGIN
    FOREACH fleet_table IN ARRAY ARRAY['group_table', 'user_table', 'auto_table',
        'inspection_table', 'vignette_table', 'insurance_table', 'casco_table',
        'accessory_table'] LOOP
        EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', fleet_table);
        EXECUTE format('DROP POLICY IF EXISTS own_group ON public.%I', fleet_table);
        EXECUTE format('DROP POLICY IF EXISTS superuser_adds ON public.%I', fleet_table);
        EXECUTE format('DROP POLICY IF EXISTS superuser_changes ON public.%I', fleet_table);
        EXECUTE format('DROP POLICY IF EXISTS superuser_deletes ON public.%I', fleet_table);
        -- The alert service sees every row; its column rights keep its
        -- writes to the sent flags.
        EXECUTE format('DROP POLICY IF EXISTS alert_service ON public.%I', fleet_table);
        EXECUTE format('CREATE POLICY alert_service ON public.%I TO kavrel_alert '
                       'USING (true) WITH CHECK (true)', fleet_table);
    END LOOP;

    CREATE POLICY own_group ON public.group_table TO kavrel_client
        USING (id_group = (SELECT kavrel.session_group()));

    -- Every user of the group is seen, and the signed-in user's own row (a
    -- user of no group included); vehicles of the group are seen. Only a
    -- superuser adds, changes or deletes either, and only within the group.
    CREATE POLICY own_group ON public.user_table FOR SELECT TO kavrel_client
        USING (id_group = (SELECT kavrel.session_group())
            OR id_user = (SELECT kavrel.session_user_id()));
    CREATE POLICY own_group ON public.auto_table FOR SELECT TO kavrel_client
        USING (id_group = (SELECT kavrel.session_group()));
    FOREACH fleet_table IN ARRAY ARRAY['user_table', 'auto_table'] LOOP
        EXECUTE format('CREATE POLICY superuser_adds ON public.%I FOR INSERT TO kavrel_client '
                       'WITH CHECK (id_group = (SELECT kavrel.session_group()) '
                       'AND (SELECT kavrel.session_superuser()))', fleet_table);
        EXECUTE format('CREATE POLICY superuser_changes ON public.%I FOR UPDATE TO kavrel_client '
                       'USING (id_group = (SELECT kavrel.session_group()) '
                       'AND (SELECT kavrel.session_superuser())) '
                       'WITH CHECK (id_group = (SELECT kavrel.session_group()))', fleet_table);
        EXECUTE format('CREATE POLICY superuser_deletes ON public.%I FOR DELETE TO kavrel_client '
                       'USING (id_group = (SELECT kavrel.session_group()) '
                       'AND (SELECT kavrel.session_superuser()))', fleet_table);
    END LOOP;

    -- A record belongs to the group of its vehicle; the subquery sees the
    -- vehicles of the session's group only (auto_table's own policy). The
    -- server looks up each record's vehicle by the (id_group, id_auto)
    -- index: a cost per record read, whatever the group's size. OFFSET 0
    -- keeps it so: without it the planner may hash all of the group's
    -- vehicles instead, which a kept plan that estimated a small group then
    -- does for every read of one vehicle's few records (5,000 keys per read
    -- for a large group). As an IN it read all of the group's vehicles for
    -- every statement.
    FOREACH record_table IN ARRAY ARRAY['inspection_table', 'vignette_table', 'insurance_table',
        'casco_table', 'accessory_table'] LOOP
        EXECUTE format('CREATE POLICY own_group ON public.%1$I TO kavrel_client '
                       'USING (EXISTS (SELECT FROM public.auto_table a '
                       'WHERE a.id_auto = %1$I.id_auto OFFSET 0)) '
                       'WITH CHECK (EXISTS (SELECT FROM public.auto_table a '
                       'WHERE a.id_auto = %1$I.id_auto OFFSET 0))', record_table);
    END LOOP;
END
$$;
