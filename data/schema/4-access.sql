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
    -- The role that the client's functions on the fleet tables run as
    -- (kavrel.read_rows and the others below): nobody signs in as it, and
    -- only the owner, who makes those functions, is a member.
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'kavrel_gate') THEN
        CREATE ROLE kavrel_gate NOLOGIN;
    END IF;
    IF NOT pg_has_role(current_user, 'kavrel_gate', 'MEMBER') THEN
        EXECUTE format('GRANT kavrel_gate TO %I', current_user);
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

-- The server sessions bound to a user by a sign-in. A binding holds for
-- the server process that made it, and only while that process keeps the
-- secret the sign-in set in its session (the setting kavrel.secret, of
-- which the row keeps a digest): a later process that reuses the id, and
-- the same process after DISCARD ALL or RESET ALL (what a connection
-- pooler runs between its clients), have none. The group and the rights
-- come from the user's row as it is at each statement: a deleted user is
-- bound to nothing, a demoted one is no superuser.
DO $$
BEGIN
    -- Bindings of an earlier installation, which kept the rights in the row.
    IF EXISTS (SELECT FROM pg_catalog.pg_attribute
               WHERE attrelid = to_regclass('kavrel_private.session') AND attname = 'superuser') THEN
        DROP FUNCTION IF EXISTS kavrel.session_binding();
        DROP FUNCTION IF EXISTS kavrel_private.sign_in(text, text, timestamptz);
        DROP TABLE kavrel_private.session;
    END IF;
END
$$;
CREATE TABLE IF NOT EXISTS kavrel_private.session (
    pid integer PRIMARY KEY,
    secret bytea NOT NULL, -- sha256 of the session's kavrel.secret
    id_user bigint NOT NULL,
    signed_in timestamptz DEFAULT now() NOT NULL
);

-- The passwords a sign-in was asked to check, each counted by a
-- transaction of its own before it is checked (kavrel.sign_in): no
-- rollback, savepoint or second session undoes the count. A row is kept
-- an hour; its digest only until the password was checked.
DROP TABLE IF EXISTS kavrel_private.sign_in_failure;
CREATE TABLE IF NOT EXISTS kavrel_private.sign_in_attempt (
    id_attempt bigserial PRIMARY KEY,
    email text NOT NULL, -- in lower case
    source text NOT NULL, -- the client's network address, or 'local'
    pid integer NOT NULL,
    salt bytea NOT NULL,
    digest bytea, -- sha256 of salt and password; null once checked
    made timestamptz DEFAULT clock_timestamp() NOT NULL,
    made_by xid8 DEFAULT pg_current_xact_id() NOT NULL
);
CREATE INDEX IF NOT EXISTS sign_in_attempt_email_idx
    ON kavrel_private.sign_in_attempt (email, made);
CREATE INDEX IF NOT EXISTS sign_in_attempt_source_idx
    ON kavrel_private.sign_in_attempt (source, made);

-- The network addresses from which an address signed in: their attempts
-- have a budget of their own, so that the owner of an address gets in
-- whatever others try from elsewhere.
CREATE TABLE IF NOT EXISTS kavrel_private.known_source (
    email text NOT NULL, -- in lower case
    source text NOT NULL,
    last_sign_in timestamptz NOT NULL,
    PRIMARY KEY (email, source)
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
    requester integer NOT NULL, -- the first asking session's process id
    outcome text
);
ALTER TABLE kavrel_private.account_mail ADD COLUMN IF NOT EXISTS source text;
CREATE INDEX IF NOT EXISTS account_mail_user_idx
    ON kavrel_private.account_mail (id_user, kind, requested);
CREATE INDEX IF NOT EXISTS account_mail_source_idx
    ON kavrel_private.account_mail (source, kind, requested);

-- Who waits for a request's outcome: each asking session has a handle of
-- its own, which only that session reads (its process and the digest of
-- its kavrel.secret), and the service's NOTIFY names the handle.
CREATE TABLE IF NOT EXISTS kavrel_private.account_mail_waiter (
    id_waiter bigserial PRIMARY KEY,
    id_request bigint NOT NULL REFERENCES kavrel_private.account_mail ON DELETE CASCADE,
    pid integer NOT NULL,
    secret bytea NOT NULL
);
CREATE INDEX IF NOT EXISTS account_mail_waiter_request_idx
    ON kavrel_private.account_mail_waiter (id_request);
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

-- Installation values the functions read (kavrel_private.setting), with
-- the value that holds while the installation set none.
CREATE OR REPLACE FUNCTION kavrel_private.setting_value(p_name text, p_default integer)
    RETURNS integer
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT coalesce((SELECT s.value::integer FROM kavrel_private.setting s WHERE s.name = p_name),
        p_default)
$$;

-- The digest of this session's secret, the setting kavrel.secret, which no
-- other session reads and DISCARD ALL ends (null while it has none): what
-- the rows that belong to this session keep (its binding, its account
-- e-mail handles). Its names are qualified, so that it needs no search
-- path of its own and is inlined where it is compared.
CREATE OR REPLACE FUNCTION kavrel_private.current_secret() RETURNS bytea
    LANGUAGE sql STABLE
AS $$
    SELECT kavrel_crypto.digest(
        NULLIF(pg_catalog.current_setting('kavrel.secret', true), ''), 'sha256')
$$;

-- The same, the secret made at its first use.
CREATE OR REPLACE FUNCTION kavrel_private.session_secret() RETURNS bytea
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF coalesce(current_setting('kavrel.secret', true), '') = '' THEN
        PERFORM set_config('kavrel.secret',
            encode(kavrel_crypto.gen_random_bytes(32), 'hex'), false);
    END IF;
    RETURN kavrel_private.current_secret();
END
$$;

-- This session's user as the user's row stands now (no row: none); runs
-- as the owner, so that a client needs no right on the bindings.
CREATE OR REPLACE FUNCTION kavrel.session_binding()
    RETURNS TABLE (id_user bigint, id_group bigint, superuser boolean)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT u.id_user, u.id_group, u.superuser
    FROM kavrel_private.session s JOIN public.user_table u ON u.id_user = s.id_user
    WHERE s.pid = pg_backend_pid()
      AND s.secret = kavrel_private.current_secret()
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

-- Whether the address (in lower case) signed in from the source within 90
-- days. Qualified names: inlined where it is called.
CREATE OR REPLACE FUNCTION kavrel_private.is_known_source(p_address text, p_source text)
    RETURNS boolean
    LANGUAGE sql STABLE
AS $$
    SELECT EXISTS (SELECT FROM kavrel_private.known_source k
                   WHERE k.email = p_address AND k.source = p_source
                     AND k.last_sign_in > pg_catalog.now() - interval '90 days')
$$;

-- Counts a password that this session asks to check for the address (in
-- lower case) from the source, and answers 'pending'; or 'refused' when
-- the budget of the last minute is spent:
--   - attempts from sources that never signed in to the address: together
--     sign_in_attempts_per_minute (10) for the address;
--   - attempts from a source that signed in to it within 90 days: as many,
--     of its own, so that others' guesses never keep the owner out;
--   - attempts from one source, for all addresses:
--     sign_in_attempts_per_source_per_minute (30), which bounds the bcrypt
--     checks a network address makes the server run.
-- One count at a time per source and address, so concurrent sessions
-- see each other's counts.
CREATE OR REPLACE FUNCTION kavrel_private.count_sign_in_attempt(
    p_address text, p_source text, p_password text) RETURNS text
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, kavrel_private, kavrel_crypto, pg_temp
AS $$
DECLARE
    known boolean;
    salt bytea := gen_random_bytes(16);
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('kavrel.sign_in.source'), hashtext(p_source));
    PERFORM pg_advisory_xact_lock(hashtext('kavrel.sign_in.address'), hashtext(p_address));
    DELETE FROM kavrel_private.sign_in_attempt WHERE made < clock_timestamp() - interval '1 hour';
    IF (SELECT count(*) FROM kavrel_private.sign_in_attempt a
        WHERE a.source = p_source AND a.made > clock_timestamp() - interval '1 minute')
       >= kavrel_private.setting_value('sign_in_attempts_per_source_per_minute', 30) THEN
        RETURN 'refused';
    END IF;
    known := kavrel_private.is_known_source(p_address, p_source);
    IF (SELECT count(*) FROM kavrel_private.sign_in_attempt a
        WHERE a.email = p_address AND a.made > clock_timestamp() - interval '1 minute'
          AND CASE WHEN known THEN a.source = p_source
                   ELSE NOT kavrel_private.is_known_source(a.email, a.source) END)
       >= kavrel_private.setting_value('sign_in_attempts_per_minute', 10) THEN
        RETURN 'refused';
    END IF;
    INSERT INTO kavrel_private.sign_in_attempt (email, source, pid, salt, digest)
    VALUES (p_address, p_source, pg_backend_pid(), salt,
        digest(salt || convert_to(p_password, 'UTF8'), 'sha256'));
    RETURN 'pending';
END
$$;

-- Checks the address and the password, and binds this server session to
-- the user. Answers 'signed-in', 'unknown' (no such address), 'refused' (a
-- wrong password, or the budget of attempts spent), or 'pending': the
-- password was counted, and is checked when this session calls again with
-- it in a later transaction, once the count has committed. So no
-- transaction, savepoint or statement that is rolled back, and no number of
-- calls in one transaction, tries a password that was not counted; the
-- client sends both calls in one round trip. A password still stored as
-- typed is replaced by its hash, and the first sign-in confirms the account.
CREATE OR REPLACE FUNCTION kavrel.sign_in(p_email text, p_password text) RETURNS text
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, kavrel_crypto, public, pg_temp
AS $$
DECLARE
    account record;
    attempt bigint;
    setting text;
    matches boolean;
    address text := lower(p_email);
    client_source text := coalesce(host(inet_client_addr()), 'local');
BEGIN
    -- This process's binding, and those of processes that have ended.
    DELETE FROM kavrel_private.session
    WHERE pid = pg_backend_pid() OR pid NOT IN (SELECT a.pid FROM pg_stat_get_activity(NULL) a);
    IF p_email IS NULL OR p_password IS NULL THEN
        RETURN 'refused';
    END IF;
    SELECT u.id_user, u.password, u.confirmed INTO account
    FROM public.user_table u WHERE u.email = p_email ORDER BY u.id_user LIMIT 1;
    IF NOT FOUND THEN
        RETURN 'unknown';
    END IF;

    SELECT a.id_attempt INTO attempt FROM kavrel_private.sign_in_attempt a
    WHERE a.email = address AND a.pid = pg_backend_pid() AND a.digest IS NOT NULL
      AND a.made > clock_timestamp() - interval '1 minute'
      AND pg_xact_status(a.made_by) = 'committed'
      AND a.digest = digest(a.salt || convert_to(p_password, 'UTF8'), 'sha256')
    ORDER BY a.id_attempt DESC LIMIT 1;
    IF NOT FOUND THEN
        RETURN kavrel_private.count_sign_in_attempt(address, client_source, p_password);
    END IF;
    -- Checked once: a rollback that keeps the digest allows this same
    -- password to be checked again, and no other.
    UPDATE kavrel_private.sign_in_attempt SET digest = NULL WHERE id_attempt = attempt;

    setting := kavrel_private.bcrypt_setting(account.password);
    IF setting IS NOT NULL THEN
        matches := crypt(p_password, setting) = setting;
    ELSE
        -- A password stored as typed (an older installation's rows).
        matches := coalesce(account.password, '') <> '' AND account.password = p_password;
    END IF;
    IF NOT matches THEN
        RETURN 'refused';
    END IF;

    INSERT INTO kavrel_private.known_source AS k (email, source, last_sign_in)
    VALUES (address, client_source, now())
    ON CONFLICT (email, source) DO UPDATE SET last_sign_in = now();
    IF setting IS NULL OR NOT account.confirmed THEN
        -- Housekeeping that the sign-in does not wait for: a row refusing
        -- it (a constraint, a lock time-out) leaves the sign-in standing.
        BEGIN
            UPDATE public.user_table SET
                password = CASE WHEN setting IS NULL
                    THEN crypt(p_password, gen_salt('bf',
                        kavrel_private.setting_value('bcrypt_cost', 12)))
                    ELSE password END,
                confirmed = true
            WHERE id_user = account.id_user AND email = p_email;
        EXCEPTION WHEN OTHERS THEN
            RAISE WARNING 'kavrel.sign_in: a user could not be confirmed: %', SQLERRM;
        END;
    END IF;
    INSERT INTO kavrel_private.session (pid, secret, id_user)
    VALUES (pg_backend_pid(), kavrel_private.session_secret(), account.id_user);
    RETURN 'signed-in';
END
$$;

-- Ends this session's binding, the cursors that outlive their transaction
-- (rows read while signed in), and the session's secret.
CREATE OR REPLACE FUNCTION kavrel.sign_out() RETURNS void
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    DELETE FROM kavrel_private.session WHERE pid = pg_backend_pid();
    EXECUTE 'CLOSE ALL';
    PERFORM set_config('kavrel.secret', '', false);
END
$$;

-- Whether any account has the address, in any letter case: all a new
-- account's check needs.
CREATE OR REPLACE FUNCTION kavrel.email_exists(p_email text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM public.user_table WHERE lower(email) = lower(p_email))
$$;

-- Queues the account e-mail of kind for the user and wakes the alert
-- service; answers this session's handle of the request, which only this
-- session reads (kavrel.account_mail_outcome) and the service's NOTIFY
-- names. One request per user and kind at a time: asking again waits for
-- the one that waits, or was sent within the minute. A recovery asked for
-- more than recoveries_per_day (3) times a day waits for the last one, so
-- that nobody changes a stranger's password over and over.
CREATE OR REPLACE FUNCTION kavrel_private.request_account_mail(
    p_user bigint, p_email text, p_kind text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, pg_temp
AS $$
DECLARE
    request bigint;
    waiter bigint;
BEGIN
    DELETE FROM kavrel_private.account_mail
    WHERE outcome IS NOT NULL AND requested < now() - interval '1 day';
    SELECT m.id_request INTO request FROM kavrel_private.account_mail m
    WHERE m.id_user = p_user AND m.email = p_email AND m.kind = p_kind
      AND (m.outcome IS NULL OR (m.outcome = 'sent' AND m.requested > now() - interval '1 minute'))
    ORDER BY m.outcome IS NULL DESC, m.id_request DESC LIMIT 1;
    IF NOT FOUND AND p_kind = 'recovery'
       AND (SELECT count(*) FROM kavrel_private.account_mail m
            WHERE m.id_user = p_user AND m.kind = 'recovery'
              AND m.requested > now() - interval '1 day')
           >= kavrel_private.setting_value('recoveries_per_day', 3) THEN
        SELECT m.id_request INTO request FROM kavrel_private.account_mail m
        WHERE m.id_user = p_user AND m.kind = 'recovery'
        ORDER BY m.id_request DESC LIMIT 1;
    END IF;
    IF request IS NULL THEN
        INSERT INTO kavrel_private.account_mail (id_user, email, kind, requester, source)
        VALUES (p_user, p_email, p_kind, pg_backend_pid(),
            coalesce(host(inet_client_addr()), 'local'))
        RETURNING id_request INTO request;
    END IF;
    INSERT INTO kavrel_private.account_mail_waiter (id_request, pid, secret)
    VALUES (request, pg_backend_pid(), kavrel_private.session_secret())
    RETURNING id_waiter INTO waiter;
    PERFORM pg_notify('kavrel_account_mail', request::text);
    RETURN waiter;
END
$$;

-- A new group and its first user, a superuser, without a password: the
-- alert service mails one. Answers the account e-mail's handle, or null
-- when an account has the address already, in any letter case. At most
-- registrations_per_source_per_hour (10) from one network address.
CREATE OR REPLACE FUNCTION kavrel.register(p_email text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, pg_temp
AS $$
DECLARE
    new_group bigint;
    new_user bigint;
    client_source text := coalesce(host(inet_client_addr()), 'local');
BEGIN
    IF p_email IS NULL THEN
        RETURN NULL;
    END IF;
    -- The client checks the address in full; what would reach the mail
    -- service as no address at all is refused here too.
    IF position('@' IN p_email) = 0 OR p_email ~ '[[:cntrl:]]' THEN
        RAISE EXCEPTION 'a new account needs an e-mail address' USING ERRCODE = '22023';
    END IF;
    -- One registration of an address, and of a source, at a time.
    PERFORM pg_advisory_xact_lock(hashtext('kavrel.register.source'), hashtext(client_source));
    PERFORM pg_advisory_xact_lock(hashtext('kavrel.register'), hashtext(lower(p_email)));
    IF EXISTS (SELECT 1 FROM public.user_table WHERE lower(email) = lower(p_email)) THEN
        RETURN NULL;
    END IF;
    IF (SELECT count(*) FROM kavrel_private.account_mail m
        WHERE m.source = client_source AND m.kind = 'registration'
          AND m.requested > now() - interval '1 hour')
       >= kavrel_private.setting_value('registrations_per_source_per_hour', 10) THEN
        RAISE EXCEPTION 'Too many accounts were registered from this network address in the last hour. Please try again later.'
            USING ERRCODE = '54000';
    END IF;
    INSERT INTO public.group_table DEFAULT VALUES RETURNING id_group INTO new_group;
    INSERT INTO public.user_table (email, password, id_group, data_register, superuser)
    VALUES (p_email, NULL, new_group, now(), true) RETURNING id_user INTO new_user;
    RETURN kavrel_private.request_account_mail(new_user, p_email, 'registration');
END
$$;

-- The recovery: asks the alert service for a new password for the address.
-- The stored one stays until the new one went out. Answers the request's
-- handle, or null when the address has no account.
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

-- What became of a request this session asked for, by the handle it got:
-- null while it waits, 'sent', or why its e-mail could not go out. Null for
-- another session's handle.
CREATE OR REPLACE FUNCTION kavrel.account_mail_outcome(p_request bigint) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT m.outcome
    FROM kavrel_private.account_mail_waiter w
    JOIN kavrel_private.account_mail m ON m.id_request = w.id_request
    WHERE w.id_waiter = p_request AND w.pid = pg_backend_pid()
      AND w.secret = kavrel_private.current_secret()
$$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA kavrel FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA kavrel_private FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel.session_binding(), kavrel.session_group(),
    kavrel.session_user_id(), kavrel.session_superuser(),
    kavrel.sign_in(text, text), kavrel.sign_out(), kavrel.email_exists(text),
    kavrel.register(text), kavrel.recover(text), kavrel.account_mail_outcome(bigint),
    kavrel.alert_service_running() TO kavrel_client;
-- The row policies and the gate's functions (below) ask for the binding.
GRANT USAGE ON SCHEMA kavrel TO kavrel_gate;
GRANT EXECUTE ON FUNCTION kavrel.session_binding(), kavrel.session_group(),
    kavrel.session_user_id(), kavrel.session_superuser() TO kavrel_gate;
-- Every function a client calls runs as the owner or reaches the private
-- schema through one that does: clients have no right on it.
REVOKE ALL ON SCHEMA kavrel_private FROM kavrel_client;
REVOKE ALL ON ALL TABLES IN SCHEMA kavrel_private FROM kavrel_client;

-- The fleet tables: no right for anybody but their owner, then what each
-- role needs, column by column. The client's account has none: it reads
-- and writes through the functions below, which run as kavrel_gate and
-- hold the client's rights.
REVOKE ALL ON public.group_table, public.user_table, public.auto_table,
    public.inspection_table, public.vignette_table, public.insurance_table,
    public.casco_table, public.accessory_table FROM PUBLIC, kavrel_client, kavrel_gate, kavrel_alert;

GRANT SELECT ON public.group_table TO kavrel_gate;
GRANT SELECT (id_user, email, data_register, confirmed, id_group, superuser),
    INSERT (email, password, data_register, confirmed, id_group, superuser),
    UPDATE (email, data_register, id_group, superuser), DELETE
    ON public.user_table TO kavrel_gate;
GRANT SELECT, DELETE,
    INSERT (id_group, registration_number, chassis_series, date_register, managed,
        warranty_expiration_date, days_before_warranty_expiration_date, lease_expiration_date,
        days_before_lease_expiration_date, guser),
    UPDATE (id_group, registration_number, chassis_series, date_register, managed,
        warranty_expiration_date, days_before_warranty_expiration_date, lease_expiration_date,
        days_before_lease_expiration_date, guser)
    ON public.auto_table TO kavrel_gate;
GRANT SELECT, DELETE,
    INSERT (id_auto, date_inspection, days_before_inspection_expiration_date,
        date_change, guser),
    UPDATE (id_auto, date_inspection, days_before_inspection_expiration_date, date_change, guser)
    ON public.inspection_table TO kavrel_gate;
GRANT SELECT, DELETE,
    INSERT (id_auto, date_vignette, days_before_vignette_expiration_date,
        date_change, guser),
    UPDATE (id_auto, date_vignette, days_before_vignette_expiration_date, date_change, guser)
    ON public.vignette_table TO kavrel_gate;
GRANT SELECT, DELETE,
    INSERT (id_auto, date_insurance, days_before_insurance_expiration_date,
        date_change, broker, phone, insurer, guser),
    UPDATE (id_auto, date_insurance, days_before_insurance_expiration_date, date_change, broker,
        phone, insurer, guser)
    ON public.insurance_table TO kavrel_gate;
GRANT SELECT, DELETE,
    INSERT (id_auto, date_casco, days_before_casco_expiration_date, date_change,
        broker, phone, insurer, guser),
    UPDATE (id_auto, date_casco, days_before_casco_expiration_date, date_change, broker, phone,
        insurer, guser)
    ON public.casco_table TO kavrel_gate;
GRANT SELECT, DELETE,
    INSERT (id_auto, date_extinguisher, days_before_expiration_extinguisher,
        date_kit, days_before_expiration_kit, date_change, guser),
    UPDATE (id_auto, date_extinguisher, days_before_expiration_extinguisher, date_kit,
        days_before_expiration_kit, date_change, guser)
    ON public.accessory_table TO kavrel_gate;
-- The keys are the server's to choose: no client writes one, and no
-- client takes a number from a sequence (each row's key is taken by the
-- trigger below).
REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM PUBLIC, kavrel_client, kavrel_gate;

-- Each fleet table's serial key is taken when a row comes without one, by a
-- trigger that runs as the owner, instead of by the column's default, which
-- would run with the inserting client's rights on the sequence.
CREATE OR REPLACE FUNCTION kavrel_private.take_key() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF to_jsonb(NEW) -> TG_ARGV[0] = 'null'::jsonb THEN
        NEW := jsonb_populate_record(NEW,
            jsonb_build_object(TG_ARGV[0], nextval(TG_ARGV[1]::regclass)));
    END IF;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION kavrel_private.take_key() FROM PUBLIC;
DO $$
DECLARE
    k record;
BEGIN
    FOR k IN SELECT c.relname AS tab, a.attname AS col,
                    pg_get_serial_sequence(format('public.%I', c.relname), a.attname) AS seq
             FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid
             WHERE c.relnamespace = 'public'::regnamespace AND c.relname IN ('group_table',
                 'user_table', 'auto_table', 'inspection_table', 'vignette_table',
                 'insurance_table', 'casco_table', 'accessory_table')
               AND a.attnum > 0 AND NOT a.attisdropped
               AND pg_get_serial_sequence(format('public.%I', c.relname), a.attname) IS NOT NULL
    LOOP
        EXECUTE format('ALTER TABLE public.%I ALTER COLUMN %I DROP DEFAULT', k.tab, k.col);
        EXECUTE format('DROP TRIGGER IF EXISTS kavrel_take_key ON public.%I', k.tab);
        EXECUTE format('CREATE TRIGGER kavrel_take_key BEFORE INSERT ON public.%I FOR EACH ROW '
                       'EXECUTE FUNCTION kavrel_private.take_key(%L, %L)', k.tab, k.col, k.seq);
    END LOOP;
END
$$;

-- An address belongs to one user in the whole database, in any letter
-- case. A database that already holds such duplicates keeps them (the
-- oldest row signs in) and is told so; the trigger refuses every new one,
-- with or without the unique index.
CREATE OR REPLACE FUNCTION kavrel_private.address_is_free() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('kavrel.register'), hashtext(lower(NEW.email)));
    IF EXISTS (SELECT FROM public.user_table u
               WHERE lower(u.email) = lower(NEW.email)
                 AND u.id_user IS DISTINCT FROM NEW.id_user) THEN
        RAISE EXCEPTION 'The email address % already belongs to a user.', NEW.email
            USING ERRCODE = '23505';
    END IF;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION kavrel_private.address_is_free() FROM PUBLIC;
-- A registration number as a group's vehicles are told apart: without
-- blanks, in capitals ("b 101 kvr" is "B101KVR").
CREATE OR REPLACE FUNCTION kavrel_private.folded_number(p_number text) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path = pg_catalog, pg_temp
AS $$ SELECT upper(regexp_replace(p_number, '\s', '', 'g')) $$;
-- Every role that writes a vehicle computes it, for the index below: a
-- function of its argument alone, it tells nobody anything.
GRANT EXECUTE ON FUNCTION kavrel_private.folded_number(text) TO PUBLIC;
CREATE INDEX IF NOT EXISTS auto_table_folded_number_idx
    ON public.auto_table (id_group, kavrel_private.folded_number(registration_number));

-- A registration number is unique in the whole database (its constraint),
-- and within a group also in other letters and spacing; one taken is
-- refused in words that say no more than that, and name no other group's
-- row.
CREATE OR REPLACE FUNCTION kavrel_private.registration_number_is_free() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF EXISTS (SELECT FROM public.auto_table a
               WHERE a.registration_number = NEW.registration_number
                 AND a.id_auto IS DISTINCT FROM NEW.id_auto)
       OR EXISTS (SELECT FROM public.auto_table a
                  WHERE a.id_group = NEW.id_group
                    AND kavrel_private.folded_number(a.registration_number)
                        = kavrel_private.folded_number(NEW.registration_number)
                    AND a.id_auto IS DISTINCT FROM NEW.id_auto) THEN
        RAISE EXCEPTION 'The registration number % is taken.', NEW.registration_number
            USING ERRCODE = '23505';
    END IF;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION kavrel_private.registration_number_is_free() FROM PUBLIC;
DROP TRIGGER IF EXISTS kavrel_registration_number_is_free ON public.auto_table;
CREATE TRIGGER kavrel_registration_number_is_free
    BEFORE INSERT OR UPDATE OF registration_number, id_group ON public.auto_table
    FOR EACH ROW EXECUTE FUNCTION kavrel_private.registration_number_is_free();
DROP TRIGGER IF EXISTS kavrel_address_is_free ON public.user_table;
CREATE TRIGGER kavrel_address_is_free BEFORE INSERT OR UPDATE OF email ON public.user_table
    FOR EACH ROW EXECUTE FUNCTION kavrel_private.address_is_free();
DO $$
DECLARE
    shared text;
BEGIN
    IF to_regclass('public.user_table_email_lower_key') IS NOT NULL THEN
        RETURN;
    END IF;
    SELECT string_agg(a.address, ', ') INTO shared FROM (
        SELECT lower(email) AS address FROM public.user_table
        GROUP BY lower(email) HAVING count(*) > 1 ORDER BY 1) a;
    IF shared IS NULL THEN
        CREATE UNIQUE INDEX user_table_email_lower_key ON public.user_table (lower(email));
    ELSE
        RAISE WARNING 'Several users share these addresses (in any letter case): %. The oldest '
            'user of each signs in; no new user can take an address in use.', shared;
        CREATE INDEX IF NOT EXISTS user_table_email_lower_idx ON public.user_table (lower(email));
    END IF;
END
$$;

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

    CREATE POLICY own_group ON public.group_table TO kavrel_gate
        USING (id_group = (SELECT kavrel.session_group()));

    -- Every user of the group is seen, and the signed-in user's own row (a
    -- user of no group included); vehicles of the group are seen. Only a
    -- superuser adds, changes or deletes either, and only within the group.
    CREATE POLICY own_group ON public.user_table FOR SELECT TO kavrel_gate
        USING (id_group = (SELECT kavrel.session_group())
            OR id_user = (SELECT kavrel.session_user_id()));
    CREATE POLICY own_group ON public.auto_table FOR SELECT TO kavrel_gate
        USING (id_group = (SELECT kavrel.session_group()));
    FOREACH fleet_table IN ARRAY ARRAY['user_table', 'auto_table'] LOOP
        EXECUTE format('CREATE POLICY superuser_adds ON public.%I FOR INSERT TO kavrel_gate '
                       'WITH CHECK (id_group = (SELECT kavrel.session_group()) '
                       'AND (SELECT kavrel.session_superuser()))', fleet_table);
        EXECUTE format('CREATE POLICY superuser_changes ON public.%I FOR UPDATE TO kavrel_gate '
                       'USING (id_group = (SELECT kavrel.session_group()) '
                       'AND (SELECT kavrel.session_superuser())) '
                       'WITH CHECK (id_group = (SELECT kavrel.session_group()))', fleet_table);
        EXECUTE format('CREATE POLICY superuser_deletes ON public.%I FOR DELETE TO kavrel_gate '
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
        EXECUTE format('CREATE POLICY own_group ON public.%1$I TO kavrel_gate '
                       'USING (EXISTS (SELECT FROM public.auto_table a '
                       'WHERE a.id_auto = %1$I.id_auto OFFSET 0)) '
                       'WITH CHECK (EXISTS (SELECT FROM public.auto_table a '
                       'WHERE a.id_auto = %1$I.id_auto OFFSET 0))', record_table);
    END LOOP;
END
$$;

-- The client's way to the fleet tables. A client's account has no right on
-- a fleet table or its sequences: with one, a statement of its own could
-- count what the row policies hide (EXPLAIN ANALYZE reports the rows a
-- policy removed after an index found them), lock a table against every
-- other session, or take keys. Instead, it calls these functions, which run
-- as kavrel_gate: that role holds exactly the column rights above, and the
-- row policies apply to it, so each function's statements see and change
-- the bound user's group only, and a vehicle or a user only as the group's
-- superuser. A function is never inlined into the caller's statement, and
-- the caller sees none of its plans.
--
-- The tables, the order of each row's columns and the values the server
-- computes for it (the vehicle's expiry status) come from the client's own
-- table declarations: kavrel-setup writes them into client_table. Every
-- table and column named in a call is checked against it and the catalog,
-- and enters the statements quoted as an identifier; values are bound.
CREATE TABLE IF NOT EXISTS kavrel_private.client_table (
    name text PRIMARY KEY,
    read_row text NOT NULL, -- one row as a JSON array, as reads answer it
    stored_row text NOT NULL, -- the same, as a write answers the stored row
    order_by text NOT NULL,
    key_columns text[] NOT NULL
);
REVOKE ALL ON kavrel_private.client_table FROM PUBLIC, kavrel_client;
GRANT USAGE ON SCHEMA kavrel_private TO kavrel_gate;
GRANT SELECT ON kavrel_private.client_table TO kavrel_gate;
-- The gate owns the functions that run as it, in the schema kavrel.
GRANT CREATE ON SCHEMA kavrel TO kavrel_gate;

-- The client table of that name.
CREATE OR REPLACE FUNCTION kavrel_private.client_table(p_name text)
    RETURNS kavrel_private.client_table
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    found_table kavrel_private.client_table;
BEGIN
    SELECT * INTO found_table FROM kavrel_private.client_table t WHERE t.name = p_name;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'There is no table % to read or write.', p_name USING ERRCODE = '42P01';
    END IF;
    RETURN found_table;
END
$$;

-- A column of a client table, quoted, and its type (as CAST reads it).
CREATE OR REPLACE FUNCTION kavrel_private.client_column(p_table text, p_column text,
    OUT quoted text, OUT type text)
    LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    SELECT quote_ident(a.attname), format_type(a.atttypid, a.atttypmod) INTO quoted, type
    FROM pg_attribute a
    WHERE a.attrelid = to_regclass(format('public.%I', p_table)) AND a.attname = p_column
      AND a.attnum > 0 AND NOT a.attisdropped;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'The table % has no column %.', p_table, p_column USING ERRCODE = '42703';
    END IF;
END
$$;

-- Columns of a client table, quoted and joined by commas, in order; null
-- for none.
CREATE OR REPLACE FUNCTION kavrel_private.client_columns(p_table text, p_names text[])
    RETURNS text
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT string_agg((kavrel_private.client_column(p_table, c.name)).quoted, ', '
        ORDER BY c.position)
    FROM unnest(p_names) WITH ORDINALITY AS c(name, position)
$$;

-- The condition that finds a row by its key as given, a JSON object bound
-- as parameter p_parameter.
CREATE OR REPLACE FUNCTION kavrel_private.client_key_condition(
    found_table kavrel_private.client_table, p_parameter integer)
    RETURNS text
    LANGUAGE sql STABLE
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT format('(%1$s) = (SELECT %1$s FROM json_populate_record(NULL::public.%2$I, $%3$s))',
        kavrel_private.client_columns(found_table.name, found_table.key_columns),
        found_table.name, p_parameter)
$$;

-- Rows of several tables in one call: p_reads is an array of reads, each
-- [table, column, value]: the rows whose column equals the value (a JSON
-- array of values: equals one of them), or with no column all rows the
-- session sees. The answer has an array of rows for each read, in order,
-- each row as the table's read_row gives it.
CREATE OR REPLACE FUNCTION kavrel.read_rows(p_reads json) RETURNS json
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    one json;
    found_table kavrel_private.client_table;
    found_column record;
    condition text;
    rows json;
    answer json[] := '{}';
BEGIN
    FOR one IN SELECT r.value FROM json_array_elements(p_reads) r LOOP
        found_table := kavrel_private.client_table(one ->> 0);
        IF one ->> 1 IS NULL THEN
            condition := 'true';
        ELSE
            found_column := kavrel_private.client_column(found_table.name, one ->> 1);
            condition := CASE WHEN json_typeof(one -> 2) = 'array'
                THEN format('%s = ANY (ARRAY(SELECT CAST(v AS %s) '
                            'FROM json_array_elements_text($1 -> 2) v))',
                            found_column.quoted, found_column.type)
                ELSE format('%s = CAST($1 ->> 2 AS %s)', found_column.quoted, found_column.type)
                END;
        END IF;
        EXECUTE format('SELECT coalesce(json_agg(%s ORDER BY %I), ''[]'') FROM public.%I WHERE %s',
            found_table.read_row, found_table.order_by, found_table.name, condition)
            INTO rows USING one;
        answer := answer || rows;
    END LOOP;
    RETURN array_to_json(answer);
END
$$;

-- For each of the group's vehicles, its key and the newest row of each of
-- the tables (read_row; null when it has none), found through each table's
-- (id_auto, key) index: the cost follows the group's vehicles, never the
-- size of the tables.
CREATE OR REPLACE FUNCTION kavrel.latest_rows(p_group bigint, p_tables json) RETURNS json
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    found_table kavrel_private.client_table;
    columns text := 'CAST(v.id_auto AS text)';
    joins text := '';
    answer json;
BEGIN
    FOR i IN 0 .. json_array_length(p_tables) - 1 LOOP
        found_table := kavrel_private.client_table(p_tables ->> i);
        PERFORM kavrel_private.client_column(found_table.name, 'id_auto');
        joins := joins || format(' LEFT JOIN LATERAL (SELECT %1$s AS row FROM public.%2$I '
            'WHERE %2$I.id_auto = v.id_auto ORDER BY %3$I DESC LIMIT 1) r%4$s ON true',
            found_table.read_row, found_table.name, found_table.order_by, i);
        columns := columns || format(', r%s.row', i);
    END LOOP;
    EXECUTE format('SELECT coalesce(json_agg(json_build_array(%s)), ''[]'') '
                   'FROM public.auto_table v%s WHERE v.id_group = $1', columns, joins)
        INTO answer USING p_group;
    RETURN answer;
END
$$;

-- Adds a row with the given columns (a JSON object of column and value;
-- the others take their defaults) and answers it as stored (stored_row).
CREATE OR REPLACE FUNCTION kavrel.insert_row(p_table text, p_values json) RETURNS json
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    found_table kavrel_private.client_table := kavrel_private.client_table(p_table);
    columns text := kavrel_private.client_columns(p_table,
        ARRAY(SELECT json_object_keys(p_values)));
    stored json;
BEGIN
    IF columns IS NULL THEN
        EXECUTE format('INSERT INTO public.%I DEFAULT VALUES RETURNING %s',
            found_table.name, found_table.stored_row) INTO stored;
    ELSE
        EXECUTE format('INSERT INTO public.%1$I (%2$s) SELECT %2$s '
                       'FROM json_populate_record(NULL::public.%1$I, $1) RETURNING %3$s',
            found_table.name, columns, found_table.stored_row) INTO stored USING p_values;
    END IF;
    RETURN stored;
END
$$;

-- Adds rows to several tables in one call: p_batches is an array of
-- [table, rows, answer columns], rows an array of JSON objects of the same
-- columns. The answer has, for each batch, each new row's answer columns.
CREATE OR REPLACE FUNCTION kavrel.insert_rows(p_batches json) RETURNS json
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    batch json;
    found_table kavrel_private.client_table;
    columns text;
    answer_columns text;
    stored json;
    answer json[] := '{}';
BEGIN
    FOR batch IN SELECT b.value FROM json_array_elements(p_batches) b LOOP
        found_table := kavrel_private.client_table(batch ->> 0);
        columns := kavrel_private.client_columns(found_table.name,
            ARRAY(SELECT json_object_keys(batch -> 1 -> 0)));
        answer_columns := kavrel_private.client_columns(found_table.name,
            ARRAY(SELECT json_array_elements_text(batch -> 2)));
        IF columns IS NULL THEN
            stored := '[]';
        ELSE
            EXECUTE format('WITH stored AS (INSERT INTO public.%1$I (%2$s) SELECT %2$s '
                           'FROM json_populate_recordset(NULL::public.%1$I, $1 -> 1) '
                           'RETURNING json_build_array(%3$s) AS row) '
                           'SELECT coalesce(json_agg(row), ''[]'') FROM stored',
                found_table.name, columns, coalesce(answer_columns, ''))
                INTO stored USING batch;
        END IF;
        answer := answer || stored;
    END LOOP;
    RETURN array_to_json(answer);
END
$$;

-- Writes the given columns of the row found by its key as given (both
-- JSON objects of column and value), and answers it as stored; null when
-- no row of the session's has that key.
CREATE OR REPLACE FUNCTION kavrel.update_row(p_table text, p_values json, p_key json)
    RETURNS json
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    found_table kavrel_private.client_table := kavrel_private.client_table(p_table);
    columns text := kavrel_private.client_columns(p_table,
        ARRAY(SELECT json_object_keys(p_values)));
    stored json;
BEGIN
    IF columns IS NULL THEN
        RAISE EXCEPTION 'Nothing to write into %.', p_table USING ERRCODE = '22023';
    END IF;
    EXECUTE format('UPDATE public.%1$I SET (%2$s) = (SELECT %2$s '
                   'FROM json_populate_record(NULL::public.%1$I, $1)) WHERE %3$s RETURNING %4$s',
        found_table.name, columns, kavrel_private.client_key_condition(found_table, 2),
        found_table.stored_row) INTO stored USING p_values, p_key;
    RETURN stored;
END
$$;

-- Deletes the row found by its key as given; answers how many rows went
-- (0: no row of the session's has that key).
CREATE OR REPLACE FUNCTION kavrel.delete_row(p_table text, p_key json) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    found_table kavrel_private.client_table := kavrel_private.client_table(p_table);
    deleted bigint;
BEGIN
    EXECUTE format('DELETE FROM public.%I WHERE %s', found_table.name,
        kavrel_private.client_key_condition(found_table, 1)) USING p_key;
    GET DIAGNOSTICS deleted = ROW_COUNT;
    RETURN deleted;
END
$$;

-- Of the [table, column] pairs of p_pairs, those (table, column, whether
-- the table exists) that the client cannot read, in order. Each pair's
-- column is looked up by the catalog's index, and only its privilege is
-- checked: as a NOT EXISTS, the planner joined the pairs against the whole
-- catalog instead (16.8 of 24 ms on a database of 5,000 vehicles).
CREATE OR REPLACE FUNCTION kavrel.missing_columns(p_pairs json)
    RETURNS TABLE (table_name text, column_name text, table_exists boolean)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT w.pair ->> 0, w.pair ->> 1, to_regclass(format('public.%I', w.pair ->> 0)) IS NOT NULL
    FROM json_array_elements(p_pairs) WITH ORDINALITY AS w(pair, position)
    WHERE NOT coalesce((SELECT has_column_privilege(a.attrelid, a.attnum, 'SELECT')
                        FROM pg_attribute a
                        WHERE a.attrelid = to_regclass(format('public.%I', w.pair ->> 0))
                          AND a.attname = w.pair ->> 1 AND a.attnum > 0 AND NOT a.attisdropped),
                       false)
    ORDER BY w.position
$$;

REVOKE ALL ON FUNCTION kavrel_private.client_table(text),
    kavrel_private.client_column(text, text), kavrel_private.client_columns(text, text[]),
    kavrel_private.client_key_condition(kavrel_private.client_table, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel_private.client_table(text),
    kavrel_private.client_column(text, text), kavrel_private.client_columns(text, text[]),
    kavrel_private.client_key_condition(kavrel_private.client_table, integer) TO kavrel_gate;
ALTER FUNCTION kavrel.read_rows(json) OWNER TO kavrel_gate;
ALTER FUNCTION kavrel.latest_rows(bigint, json) OWNER TO kavrel_gate;
ALTER FUNCTION kavrel.insert_row(text, json) OWNER TO kavrel_gate;
ALTER FUNCTION kavrel.insert_rows(json) OWNER TO kavrel_gate;
ALTER FUNCTION kavrel.update_row(text, json, json) OWNER TO kavrel_gate;
ALTER FUNCTION kavrel.delete_row(text, json) OWNER TO kavrel_gate;
ALTER FUNCTION kavrel.missing_columns(json) OWNER TO kavrel_gate;
REVOKE ALL ON FUNCTION kavrel.read_rows(json), kavrel.latest_rows(bigint, json),
    kavrel.insert_row(text, json), kavrel.insert_rows(json), kavrel.update_row(text, json, json),
    kavrel.delete_row(text, json), kavrel.missing_columns(json) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel.read_rows(json), kavrel.latest_rows(bigint, json),
    kavrel.insert_row(text, json), kavrel.insert_rows(json), kavrel.update_row(text, json, json),
    kavrel.delete_row(text, json), kavrel.missing_columns(json) TO kavrel_client;

-- What every role may call by default and a client must not: advisory
-- locks (a client holding them blocks the server's own work or fills the
-- shared lock table), ending or cancelling other sessions of its own role,
-- and large objects (rows of no table, kept after the session). Taking
-- these from PUBLIC needs a database superuser, as their owner; the
-- functions of this schema keep what they use. Run by the script below
-- when a superuser runs it; an installation whose owner is no superuser
-- runs it once as one (SELECT kavrel_private.restrict_public_functions()).
CREATE OR REPLACE FUNCTION kavrel_private.restrict_public_functions() RETURNS void
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    f regprocedure;
    owner regrole := (SELECT n.nspowner::regrole FROM pg_catalog.pg_namespace n
                      WHERE n.nspname = 'kavrel');
BEGIN
    FOR f IN SELECT p.oid::regprocedure FROM pg_catalog.pg_proc p
             WHERE p.pronamespace = 'pg_catalog'::regnamespace
               AND (p.proname LIKE 'pg%advisory%'
                    OR p.proname IN ('pg_terminate_backend', 'pg_cancel_backend', 'lo_create',
                                     'lo_creat', 'lo_from_bytea', 'lo_import'))
    LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
        -- The owner's functions take advisory locks, and the owner ends
        -- sessions when it must.
        IF f::text NOT LIKE 'lo\_%' THEN
            EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, owner);
        END IF;
    END LOOP;
END
$$;
REVOKE ALL ON FUNCTION kavrel_private.restrict_public_functions() FROM PUBLIC;
DO $$
BEGIN
    IF (SELECT r.rolsuper FROM pg_catalog.pg_roles r WHERE r.rolname = current_user) THEN
        PERFORM kavrel_private.restrict_public_functions();
    ELSIF has_function_privilege('public', 'pg_catalog.pg_advisory_lock(bigint)', 'EXECUTE') THEN
        RAISE WARNING 'Every role of this database may still take advisory locks, end or '
            'cancel sessions of its own role and make large objects: that needs a database '
            'superuser. Run SELECT kavrel_private.restrict_public_functions() once as one.';
    END IF;
END
$$;
