-- Fleet database schema of Kavrel Alerts, part 5 of 5: the alert service's
-- own objects, in the schema kavrel_alerts, which only the alert service's
-- account (a member of kavrel_alert) may use. Every statement here can run
-- again on a database that has it.
--
-- notice: the ledger, one row per item and notice sent: which item (its
--   name and its row's keys), the expiry date that the notice announced,
--   when, to whom, and the Message-ID of the e-mail. A date that matches a
--   ledger row was notified, whatever its sent flag says.
-- changed_date: the rows whose expiry date a client changed, filled by a
--   trigger. A row whose sent flag is set drops out of the partial indexes
--   below, so the due scan finds a renewal entered by editing the date here
--   and checks it against the ledger.
--
-- The due scan reads, for each item, the partial index on its notice day
-- (the expiry date less the notice days) over the rows whose flag is not
-- set; a pass when nothing is due reads no table.
--
-- Every insert into a table that carries dates, and every change of a date
-- or of notice days, wakes the running services (NOTIFY kavrel_alerts) once
-- the transaction commits.

CREATE SCHEMA IF NOT EXISTS kavrel_alerts;
REVOKE ALL ON SCHEMA kavrel_alerts FROM PUBLIC;
GRANT USAGE ON SCHEMA kavrel_alerts TO kavrel_alert;

CREATE TABLE IF NOT EXISTS kavrel_alerts.notice (
    id_notice bigserial PRIMARY KEY,
    item text NOT NULL,
    id_auto bigint NOT NULL,
    row_key bigint NOT NULL,
    expiry date NOT NULL,
    id_group bigint NOT NULL,
    sent_at timestamptz NOT NULL DEFAULT now(),
    recipients text NOT NULL,
    message_id text NOT NULL
);
-- A notice is of one item of one row of one vehicle: the row key alone
-- is the same number for rows of different kinds and, in databases whose
-- clients once chose keys, of different vehicles.
DROP INDEX IF EXISTS kavrel_alerts.notice_item_idx;
CREATE INDEX IF NOT EXISTS notice_item_row_idx
    ON kavrel_alerts.notice (item, id_auto, row_key, expiry);
REVOKE ALL ON kavrel_alerts.notice FROM PUBLIC;
GRANT SELECT, INSERT ON kavrel_alerts.notice TO kavrel_alert;
GRANT USAGE ON SEQUENCE kavrel_alerts.notice_id_notice_seq TO kavrel_alert;

CREATE TABLE IF NOT EXISTS kavrel_alerts.changed_date (
    item text NOT NULL,
    id_auto bigint NOT NULL,
    row_key bigint NOT NULL,
    PRIMARY KEY (item, id_auto, row_key)
);
DO $$
BEGIN
    -- Marks of an earlier installation, keyed without their vehicle.
    IF (SELECT array_agg(a.attname::text ORDER BY k.n)
        FROM pg_catalog.pg_constraint c
        CROSS JOIN LATERAL unnest(c.conkey) WITH ORDINALITY AS k(attnum, n)
        JOIN pg_catalog.pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.attnum
        WHERE c.conrelid = 'kavrel_alerts.changed_date'::regclass AND c.contype = 'p')
       <> ARRAY['item', 'id_auto', 'row_key'] THEN
        ALTER TABLE kavrel_alerts.changed_date DROP CONSTRAINT changed_date_pkey;
        ALTER TABLE kavrel_alerts.changed_date ADD PRIMARY KEY (item, id_auto, row_key);
    END IF;
END
$$;

-- The service's claims: a group whose alerts an instance sends, an account
-- e-mail it sends. A claim is held by the server session that made it
-- (its process and start time) until released or until that session
-- ends; clients can neither read nor take one.
CREATE TABLE IF NOT EXISTS kavrel_alerts.claim (
    kind text NOT NULL CHECK (kind IN ('group', 'account mail')),
    key bigint NOT NULL,
    pid integer NOT NULL,
    backend_start timestamptz,
    PRIMARY KEY (kind, key)
);
REVOKE ALL ON kavrel_alerts.claim FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON kavrel_alerts.claim TO kavrel_alert;

-- Claims p_kind p_key for this session: false while another live session
-- holds it. Runs with the service's rights, under which the activity view
-- shows the start time of the service's own sessions.
CREATE OR REPLACE FUNCTION kavrel_alerts.claim(p_kind text, p_key bigint) RETURNS boolean
    LANGUAGE sql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
    WITH me AS (SELECT a.backend_start FROM pg_stat_get_activity(pg_backend_pid()) a)
    INSERT INTO kavrel_alerts.claim AS c (kind, key, pid, backend_start)
    VALUES (p_kind, p_key, pg_backend_pid(), (SELECT backend_start FROM me))
    ON CONFLICT (kind, key) DO UPDATE SET pid = EXCLUDED.pid, backend_start = EXCLUDED.backend_start
    WHERE (c.pid = EXCLUDED.pid AND c.backend_start IS NOT DISTINCT FROM EXCLUDED.backend_start)
       OR NOT EXISTS (SELECT FROM pg_stat_get_activity(c.pid) a
                      WHERE a.backend_start IS NOT DISTINCT FROM c.backend_start
                         OR a.backend_start IS NULL)
    RETURNING true
$$;

CREATE OR REPLACE FUNCTION kavrel_alerts.release(p_kind text, p_key bigint) RETURNS void
    LANGUAGE sql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
    DELETE FROM kavrel_alerts.claim c
    WHERE c.kind = p_kind AND c.key = p_key AND c.pid = pg_backend_pid()
$$;
REVOKE ALL ON FUNCTION kavrel_alerts.claim(text, bigint), kavrel_alerts.release(text, bigint)
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel_alerts.claim(text, bigint), kavrel_alerts.release(text, bigint)
    TO kavrel_alert;
REVOKE ALL ON kavrel_alerts.changed_date FROM PUBLIC;
GRANT SELECT, DELETE ON kavrel_alerts.changed_date TO kavrel_alert;

-- Run by the triggers below as the owner, whoever changed the row: a client
-- may not write the alert service's tables itself. Arguments: the item's
-- name and its row key's column.
CREATE OR REPLACE FUNCTION kavrel_alerts.date_changed() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    INSERT INTO kavrel_alerts.changed_date (item, id_auto, row_key)
    VALUES (TG_ARGV[0], (to_jsonb(NEW) ->> 'id_auto')::bigint, (to_jsonb(NEW) ->> TG_ARGV[1])::bigint)
    ON CONFLICT DO NOTHING;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION kavrel_alerts.date_changed() FROM PUBLIC;

CREATE OR REPLACE FUNCTION kavrel_alerts.wake() RETURNS trigger
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM pg_notify('kavrel_alerts', '');
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION kavrel_alerts.wake() FROM PUBLIC;

-- One row per item: its name, table, row key, expiry date, notice days and
-- sent flag, as the alert service (data/alertitems.cpp) knows them.
DO $$
DECLARE
    -- item, table, row key, expiry date, notice days, sent flag
    items CONSTANT text[][] := ARRAY[
        ['warranty', 'auto_table', 'id_auto', 'warranty_expiration_date',
            'days_before_warranty_expiration_date', 'sent_warranty'],
        ['lease', 'auto_table', 'id_auto', 'lease_expiration_date',
            'days_before_lease_expiration_date', 'sent_lease'],
        ['inspection', 'inspection_table', 'id_inspection', 'date_inspection',
            'days_before_inspection_expiration_date', 'sent'],
        ['vignette', 'vignette_table', 'id_vignette', 'date_vignette',
            'days_before_vignette_expiration_date', 'sent'],
        ['insurance', 'insurance_table', 'id_insurance', 'date_insurance',
            'days_before_insurance_expiration_date', 'sent'],
        ['casco', 'casco_table', 'id_casco', 'date_casco',
            'days_before_casco_expiration_date', 'sent'],
        ['extinguisher', 'accessory_table', 'id_accessory', 'date_extinguisher',
            'days_before_expiration_extinguisher', 'sent_extinguisher'],
        ['kit', 'accessory_table', 'id_accessory', 'date_kit',
            'days_before_expiration_kit', 'sent_kit']];
    i record;
BEGIN
    FOR i IN SELECT items[n][1] AS item, items[n][2] AS tab, items[n][3] AS key,
                    items[n][4] AS expiry, items[n][5] AS notice_days, items[n][6] AS flag
             FROM generate_subscripts(items, 1) AS n
    LOOP
        EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I ((%I - %I)) WHERE NOT %I',
            i.tab || '_' || i.item || '_due_idx', i.tab, i.expiry, i.notice_days, i.flag);
        EXECUTE format('DROP TRIGGER IF EXISTS %I ON public.%I', 'kavrel_' || i.item || '_date_changed', i.tab);
        EXECUTE format('CREATE TRIGGER %I AFTER UPDATE OF %I ON public.%I FOR EACH ROW '
                       'WHEN (OLD.%I IS DISTINCT FROM NEW.%I) '
                       'EXECUTE FUNCTION kavrel_alerts.date_changed(%L, %L)',
            'kavrel_' || i.item || '_date_changed', i.expiry, i.tab, i.expiry, i.expiry, i.item, i.key);
    END LOOP;

    -- Per table, its items' dates and notice days; and the users' confirmation.
    FOR i IN SELECT items[n][2] AS tab,
                    string_agg(format('%I, %I', items[n][4], items[n][5]), ', ' ORDER BY n) AS columns
             FROM generate_subscripts(items, 1) AS n GROUP BY items[n][2]
             UNION ALL SELECT 'user_table', 'confirmed'
    LOOP
        EXECUTE format('DROP TRIGGER IF EXISTS kavrel_wake_alerts ON public.%I', i.tab);
        EXECUTE format('CREATE TRIGGER kavrel_wake_alerts AFTER INSERT OR UPDATE OF %s ON public.%I '
                       'FOR EACH STATEMENT EXECUTE FUNCTION kavrel_alerts.wake()', i.columns, i.tab);
    END LOOP;
END
$$;

-- The account e-mails the clients asked for (kavrel_private.account_mail):
-- the service reads the waiting ones, claims one, mails a password it made,
-- and then stores the password's hash and the outcome. A failed e-mail
-- stores no password: a recovery's user keeps the old one.
CREATE OR REPLACE FUNCTION kavrel_alerts.waiting_account_mail()
    RETURNS TABLE (id_request bigint, email text, kind text)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT m.id_request, m.email::text, m.kind FROM kavrel_private.account_mail m
    WHERE m.outcome IS NULL ORDER BY m.id_request
$$;

-- Whether the request still waits for its e-mail. Volatile: read after a
-- claim, it sees an outcome that the claim's former holder stored while
-- the claim waited.
CREATE OR REPLACE FUNCTION kavrel_alerts.account_mail_waits(p_request bigint) RETURNS boolean
    LANGUAGE sql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    SELECT EXISTS (SELECT FROM kavrel_private.account_mail m
                   WHERE m.id_request = p_request AND m.outcome IS NULL)
$$;

-- Claims the request for this session (kavrel_alerts.claim, held until
-- finish_account_mail or release, or the session's end): false when
-- another instance holds it, or when it no longer waits (and then lets it
-- go at once). Runs with the service's rights, as kavrel_alerts.claim must.
CREATE OR REPLACE FUNCTION kavrel_alerts.claim_account_mail(p_request bigint) RETURNS boolean
    LANGUAGE plpgsql VOLATILE
    SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF NOT coalesce(kavrel_alerts.claim('account mail', p_request), false) THEN
        RETURN false;
    END IF;
    IF kavrel_alerts.account_mail_waits(p_request) THEN
        RETURN true;
    END IF;
    PERFORM kavrel_alerts.release('account mail', p_request);
    RETURN false;
END
$$;

-- The request's e-mail went out with the password whose hash is p_hash
-- (outcome 'sent'), or did not (p_hash null, outcome the reason); releases
-- the claim and tells the asking clients (NOTIFY kavrel_account_mail_done).
CREATE OR REPLACE FUNCTION kavrel_alerts.finish_account_mail(
    p_request bigint, p_hash text, p_outcome text) RETURNS void
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, kavrel_private, pg_temp
AS $$
DECLARE
    request record;
BEGIN
    UPDATE kavrel_private.account_mail m SET outcome = p_outcome
    WHERE m.id_request = p_request AND m.outcome IS NULL
    RETURNING m.id_user, m.email INTO request;
    IF FOUND AND p_hash IS NOT NULL THEN
        IF kavrel_private.bcrypt_setting(p_hash) IS NULL THEN
            RAISE EXCEPTION 'a mailed password needs a bcrypt hash' USING ERRCODE = '22023';
        END IF;
        UPDATE public.user_table SET password = p_hash
        WHERE id_user = request.id_user AND email = request.email;
    END IF;
    PERFORM kavrel_alerts.release('account mail', p_request);
    -- Each asking session hears of its own handle.
    PERFORM pg_notify('kavrel_account_mail_done', w.id_waiter::text)
    FROM kavrel_private.account_mail_waiter w WHERE w.id_request = p_request;
END
$$;

-- This service runs, and will say so again within p_seconds.
CREATE OR REPLACE FUNCTION kavrel_alerts.report_alive(p_seconds integer) RETURNS void
    LANGUAGE sql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $$
    -- Seconds since the epoch: the same text whatever a session's DateStyle.
    INSERT INTO kavrel_private.setting AS s (name, value)
    VALUES ('alert_service_alive_until',
        extract(epoch FROM now() + make_interval(secs => p_seconds))::text)
    ON CONFLICT (name) DO UPDATE
    SET value = greatest(s.value::numeric, EXCLUDED.value::numeric)::text
$$;

REVOKE ALL ON FUNCTION kavrel_alerts.report_alive(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel_alerts.report_alive(integer) TO kavrel_alert;
REVOKE ALL ON FUNCTION kavrel_alerts.waiting_account_mail(),
    kavrel_alerts.account_mail_waits(bigint), kavrel_alerts.claim_account_mail(bigint),
    kavrel_alerts.finish_account_mail(bigint, text, text)
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kavrel_alerts.waiting_account_mail(),
    kavrel_alerts.account_mail_waits(bigint), kavrel_alerts.claim_account_mail(bigint),
    kavrel_alerts.finish_account_mail(bigint, text, text)
    TO kavrel_alert;
